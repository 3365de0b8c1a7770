// The watch a queue is given: it hears every dispatch on that queue, from any thread, and none on
// another queue, and nothing once it is gone.
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/texture_holder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// `count` passes of a small texture on the queue.
void passes(const void* queue, int count) {
    morvanta::TextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    const auto source = morvanta::TextureHolder::Make(queue, desc);
    const auto destination = morvanta::TextureHolder::Make(queue, desc);
    morvanta::PassKernel pass(queue, source, destination, false, "");
    for (int i = 0; i < count; ++i) {
        pass.process();
    }
}

TEST(QueueDispatchWatch, HearsItsQueueFromEveryThreadAndNoOtherQueue) {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* watched = registry.get_default_command_queue();
    const void* other = registry.get_default_command_queue();
    ASSERT_NE(watched, nullptr) << "no OpenCL device";
    ASSERT_NE(other, nullptr);
    ASSERT_NE(watched, other);

    std::atomic<int> heard{0};
    std::atomic<bool> foreign{false};
    std::optional<morvanta::impl::QueueDispatchWatch> watch;
    watch.emplace(watched, [&](const std::string& kernel) {
        ++heard;
        foreign = foreign || kernel != "kernel_morvanta_pass";
    });
    // Another thread renders on another queue meanwhile, as a view does during the warm-up.
    std::thread render([other] { passes(other, 40); });
    std::thread helper([watched] { passes(watched, 5); });
    passes(watched, 10);
    render.join();
    helper.join();
    EXPECT_EQ(heard, 15);
    EXPECT_FALSE(foreign);

    watch.reset();
    passes(watched, 3);
    EXPECT_EQ(heard, 15) << "heard after it was gone";
    registry.return_command_queue(watched);
    registry.return_command_queue(other);
}

// Two watches on one queue both hear it; the first gone leaves the second.
TEST(QueueDispatchWatch, WatchesOfOneQueueEachHearIt) {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* queue = registry.get_default_command_queue();
    ASSERT_NE(queue, nullptr) << "no OpenCL device";
    int first = 0;
    int second = 0;
    {
        std::optional<morvanta::impl::QueueDispatchWatch> outer;
        outer.emplace(queue, [&](const std::string&) { ++first; });
        const morvanta::impl::QueueDispatchWatch inner(queue,
                                                       [&](const std::string&) { ++second; });
        passes(queue, 2);
        outer.reset();
        passes(queue, 3);
    }
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 5);
    registry.return_command_queue(queue);
}

} // namespace
