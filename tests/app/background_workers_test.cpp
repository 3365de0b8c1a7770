// Shut-down's wait for background workers.
#include "app/background_workers.h"
#include "app/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(BackgroundWorkers, TheDrainWaitsForRunningWorkersUpToItsLimit) {
    auto& workers = BackgroundWorkers::instance();
    EXPECT_TRUE(workers.waitForDrain(0));

    std::atomic<bool> release{false};
    std::thread worker([&] {
        BackgroundWorkers::Guard guard;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    while (workers.count() == 0) {
        std::this_thread::yield();
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(workers.waitForDrain(50));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    EXPECT_TRUE(workers.waitForDrain(5000));
    EXPECT_EQ(workers.count(), 0);
    worker.join();
    releaser.join();
}

TEST(Version, TextAndNumber) {
    EXPECT_EQ(appVersion(), "3.0.0");
    EXPECT_EQ(appVersionString(), "3.0.0");
    static_assert(appVersionNumber() == 3000000);
}

} // namespace
