// What a start makes ahead of the first render, through the program's own wiring (the device
// manager's program load, the profile load started as a photo opens): the render then makes none
// of it again.
#include "core/states/state.h"
#include "gpu/framework/device_manager.h"
#include "gpu/kernels/film_profile.h"
#include "gpu/kernels/profile_key.h"
#include "gpu/opencl/impl_function.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "platform/core_assets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/ready_guard.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>

namespace {

using morvanta::DeviceManager;
using morvanta::State;
using morvanta::impl::kernels_created;

// Selected twice: the first check builds the program when the cache lacks it, the second finds
// it and loads it on the manager's thread, as every later start does.
const void* loadedQueue() {
    DeviceManager& devices = DeviceManager::instance();
    const std::string device = devices.autoSelectDevice();
    EXPECT_EQ(devices.selectDevice(device).code.value(), 0);
    EXPECT_EQ(devices.selectDevice(device).code.value(), 0);
    devices.waitForProgramLoad();
    return devices.acquireCommandQueue();
}

TEST(ProgramLoad, MakesEveryKernelObjectTheFirstRenderUses) {
    const void* queue = loadedQueue();
    ASSERT_NE(queue, nullptr);
    const std::size_t loaded = kernels_created();
    EXPECT_GT(loaded, 0u);

    cv::Mat image(40, 60, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1.0));
    morvanta::test::ReadyGuard guard;
    {
        MorvantaProcessor engine(image, guard, *morvanta::test::catalogue(), queue);
        State state;
        morvanta::make_default_state(state, *morvanta::test::catalogue());
        morvanta::processor::enableEveryEffect(state);
        engine.filmProcessViewported(state, {6000.0f, 4000.0f}, {0.2f, 0.1f, 0.01f, 0.01f},
                                     {60.0f, 40.0f}, true);
        ASSERT_FALSE(engine.getOutputImage().empty());
        engine.computeHistogram();
    }
    EXPECT_EQ(kernels_created(), loaded);
    DeviceManager::instance().releaseCommandQueue(queue);
}

TEST(ProfileLoad, TheProfilesLoadedAtOpenAreTheOnesTheRenderReads) {
    const void* queue = loadedQueue();
    ASSERT_NE(queue, nullptr);
    const std::filesystem::path container = morvanta::test::catalogue()->container_dir();
    std::filesystem::create_directories(container);
    const auto identity = morvanta::tools::encode_square_lut(morvanta::tools::identity_lut(16));
    State state;
    morvanta::make_default_state(state, *morvanta::test::catalogue());
    state.film.enabled = true;
    state.print_options.enabled = true;
    for (auto* profile : {&state.film.profile, &state.print_options.print_media.profile}) {
        const std::string name = std::string(profile == &state.film.profile ? "film" : "print") +
                                 "-profile-load-test.mlut";
        morvanta::tools::write_package((container / name).string(),
                                       morvanta::tools::PackageKind::film, {{"nsid", name}},
                                       {identity, identity, identity}, morvanta::profile_key());
        // Stored paths start with their separator.
        profile->set_profile(name, "/" + name);
        profile->is_exist = true;
    }
    state.print_options.print_media.profile.set_storage_dir_path(container.string());

    morvanta::processor::start_profile_loads(state, *morvanta::test::catalogue());
    morvanta::processor::finish_profile_loads();
    EXPECT_EQ(morvanta::film_profile_cache().size(), 2u);

    cv::Mat image(40, 60, CV_32FC4, cv::Scalar(0.3, 0.5, 0.7, 1.0));
    morvanta::test::ReadyGuard guard;
    {
        MorvantaProcessor engine(image, guard, *morvanta::test::catalogue(), queue);
        engine.filmProcess(state, true);
        ASSERT_FALSE(engine.getOutputImage().empty());
    }
    // A render that looked them up under another key would have loaded its own beside them.
    EXPECT_EQ(morvanta::film_profile_cache().size(), 2u);
    DeviceManager::instance().releaseCommandQueue(queue);
    for (const char* name : {"film-profile-load-test.mlut", "print-profile-load-test.mlut"}) {
        std::filesystem::remove(container / name);
    }
}

} // namespace
