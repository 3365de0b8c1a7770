#include "core/states/state.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "platform/core_assets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/log_capture.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>

namespace {

using morvanta::State;
using morvanta::impl::dispatch_shapes_named;
using morvanta::impl::dispatch_shapes_seen;

// The shapes first dispatched after the first `count`, one a line.
std::string shapesAfter(std::size_t count) {
    std::string text;
    const std::vector<std::string> named = dispatch_shapes_named();
    for (std::size_t i = count; i < named.size(); ++i) {
        text += named[i] + "\n";
    }
    return text;
}

State everyEffect(int grainType) {
    State state;
    morvanta::make_default_state(state, *morvanta::test::catalogue());
    state.film_breath.include = false;
    state.gate_weave.include = false;
    morvanta::processor::enableEveryEffect(state);
    state.grain_options.type = grainType;
    state.overscan.enabled = grainType == 1;
    return state;
}

// Each new work-group variant costs the driver a compile; after the warm-up a render of another
// size, full frame or viewported, must need none.
TEST(KernelWarmUp, TheRendersAfterItDispatchNoNewKernelVariant) {
    const std::size_t start = dispatch_shapes_seen();
    ASSERT_TRUE(morvanta::processor::warmUpRenderKernels(
        morvanta::test::queue(),
        morvanta::processor::warmUpBaseState(*morvanta::test::catalogue())));
    const std::size_t warmed = dispatch_shapes_seen();
    EXPECT_GT(warmed, start + 10);
    // A warm-up that ended leaves nothing to tell the next start.
    EXPECT_FALSE(std::filesystem::exists(morvanta::processor::warmUpMarkerPath()));
    EXPECT_EQ(morvanta::processor::takeUnfinishedWarmUp(), "");

    cv::Mat image(50, 70, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1.0));
    morvanta::test::ReadyGuard guard;
    MorvantaProcessor engine(image, guard, *morvanta::test::catalogue(), morvanta::test::queue());
    for (const int grainType : {0, 1, 2}) {
        SCOPED_TRACE(grainType);
        State state = everyEffect(grainType);
        // The film grain over a whole frame is generated for the film's canvas (seconds).
        if (grainType != 0) {
            engine.filmProcess(state, true);
            ASSERT_FALSE(engine.getOutputImage().empty());
        }
        engine.filmProcessViewported(state, {7000.0f, 5000.0f}, {0.2f, 0.1f, 0.01f, 0.01f},
                                     {70.0f, 50.0f}, true);
        ASSERT_FALSE(engine.getOutputImage().empty());
        engine.computeHistogram();
        EXPECT_EQ(dispatch_shapes_seen(), warmed) << "new after the warm-up:\n"
                                                  << shapesAfter(warmed);
    }
}

// What the wait shown meanwhile hears: the steps done of all, rising to the whole.
TEST(KernelWarmUp, ReportsItsStepsAsTheyAreDone) {
    std::vector<morvanta::BuildProgress> heard;
    const bool warmed = morvanta::processor::warmUpRenderKernels(
        morvanta::test::queue(), morvanta::processor::warmUpBaseState(*morvanta::test::catalogue()),
        [&heard](morvanta::BuildProgress progress) { heard.push_back(progress); });
    ASSERT_TRUE(warmed);
    ASSERT_GE(heard.size(), 3u) << "steps between the start and the end";
    const int total = heard.front().total;
    EXPECT_GT(total, 1);
    EXPECT_EQ(heard.front().done, 0);
    EXPECT_EQ(heard.back().done, total);
    std::vector<bool> told(static_cast<std::size_t>(total) + 1, false);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        told.at(static_cast<std::size_t>(heard[i].done)) = true;
        EXPECT_FALSE(heard[i].program) << i;
        EXPECT_EQ(heard[i].total, total) << i;
        if (i > 0) {
            EXPECT_GE(heard[i].done, heard[i - 1].done) << i;
        }
    }
    // No step passed over.
    EXPECT_EQ(std::count(told.begin(), told.end(), false), 0);
}

TEST(KernelWarmUp, WithoutAQueueItFailsWithAWarning) {
    morvanta::test::LogCapture log;
    EXPECT_FALSE(morvanta::processor::warmUpRenderKernels(nullptr, State{}));
    const std::string text = log.take();
    EXPECT_EQ(morvanta::test::countOf(text, "WARNING"), 1);
    EXPECT_EQ(morvanta::test::countOf(text, "No command queue for the kernel warm-up"), 1);
}

// A process that dies during the warm-up leaves the kernel it was in for the next start, which is
// told it once.
TEST(KernelWarmUp, AProcessThatDiesInItLeavesTheKernelItDiedIn) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string marker = morvanta::processor::warmUpMarkerPath();
    EXPECT_EXIT(
        {
            // Ends the process as a driver crash would, once a kernel has been named.
            std::thread([marker] {
                for (;;) {
                    std::ifstream in(marker);
                    std::string kernel;
                    if (std::getline(in, kernel) && !kernel.empty()) {
                        std::_Exit(7);
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }).detach();
            morvanta::processor::warmUpRenderKernels(
                morvanta::test::queue(),
                morvanta::processor::warmUpBaseState(*morvanta::test::catalogue()));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    const std::string died = morvanta::processor::takeUnfinishedWarmUp();
    EXPECT_EQ(died.rfind("kernel_", 0), 0u) << died;
    EXPECT_NE(died.find(" ("), std::string::npos) << died;
    EXPECT_EQ(morvanta::processor::takeUnfinishedWarmUp(), "");
}

// A process that dies of a fatal signal after the warm-up, as a driver crash ends it, leaves the
// kernel it dispatched last and the signal; the next start is told them once. The process still
// dies of its signal, not of the handler.
TEST(DriverCrashRecord, AProcessThatDiesOfASignalLeavesItsLastKernel) {
    GTEST_FLAG_SET(death_test_style, "fast");
    morvanta::TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    const void* queue = morvanta::test::queue();
    morvanta::PassKernel(queue, morvanta::TextureHolder::Make(queue, desc),
                         morvanta::TextureHolder::Make(queue, desc), true, "")
        .process();
    ASSERT_EQ(morvanta::processor::takeDriverCrash(), "");
    struct Death {
        const char* signal;
        void (*die)();
    };
    const Death deaths[] = {
        {"SIGABRT", [] { std::abort(); }},
        // A real fault: the handler returns and the fault comes again. A page the process may
        // not touch, not a null pointer, which the undefined-behaviour check stops first.
        {"SIGSEGV",
         [] {
             void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) {
                 *static_cast<volatile int*>(page) = 1;
             }
         }},
    };
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.signal);
        // A sanitizer that handles the fault ends the process with its own exit code instead.
        EXPECT_EXIT(
            {
                morvanta::processor::recordDriverCrashes();
                death.die();
                std::_Exit(0);
            },
            [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
        EXPECT_EQ(morvanta::processor::takeDriverCrash(),
                  std::string("the kernel kernel_morvanta_pass last dispatched, ") + death.signal);
        EXPECT_EQ(morvanta::processor::takeDriverCrash(), "");
    }
}

} // namespace
