// Dispatches of one kernel from several threads, each on its own queue of one context: the
// kernel object is shared, so arguments bound by one thread must never be enqueued by another.
#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kSide = 8;

morvanta::TextureDesc square() {
    morvanta::TextureDesc desc;
    desc.width = kSide;
    desc.height = kSide;
    return desc;
}

TEST(ConcurrentDispatch, EachThreadGetsItsOwnArgumentsOnASharedKernel) {
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<const void*> queues;
    for (int i = 0; i < kThreads; ++i) {
        queues.push_back(registry.get_default_command_queue());
        ASSERT_NE(queues.back(), nullptr) << "no OpenCL device";
    }
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const void* queue = queues[static_cast<std::size_t>(t)];
            const morvanta::TextureDesc desc = square();
            for (int round = 0; round < kRounds; ++round) {
                // A value no other thread or round writes.
                const float value = static_cast<float>(t * kRounds + round + 1);
                const std::vector<float> pixels(desc.length() / sizeof(float), value);
                const auto source = morvanta::TextureHolder::Make(queue, desc, pixels.data());
                const auto destination = morvanta::TextureHolder::Make(queue, desc);
                // Waiting on every second round mixes waits with dispatches in flight.
                morvanta::PassKernel pass(queue, source, destination, round % 2 == 0, "");
                pass.process();
                std::vector<float> back(pixels.size(), -1.0f);
                const morvanta::Error error = destination->get_contents(back.data(), desc.length());
                if (error.code.value() != 0 || back != pixels) {
                    failures[static_cast<std::size_t>(t)] = "round " + std::to_string(round) +
                                                            " read " + std::to_string(back[0]) +
                                                            " for " + std::to_string(value);
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
    }
    for (const void* queue : queues) {
        registry.return_command_queue(queue);
    }
}

} // namespace
