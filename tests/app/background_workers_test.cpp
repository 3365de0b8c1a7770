// The background pool: its drain, its growth past blocked work, its join.
#include "app/background_workers.h"
#include "app/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A latch a test opens once; work blocked on it stands for a long render step.
class Gate {
public:
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(BackgroundWorkers, TheDrainWaitsForRunningWorkUpToItsLimit) {
    BackgroundWorkers workers;
    EXPECT_TRUE(workers.waitForDrain(0));

    Gate gate;
    ASSERT_TRUE(workers.run([&gate] { gate.wait(); }));
    EXPECT_EQ(workers.count(), 1);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(workers.waitForDrain(50));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

    std::thread opener([&gate] {
        std::this_thread::sleep_for(20ms);
        gate.open();
    });
    EXPECT_TRUE(workers.waitForDrain(5000));
    EXPECT_EQ(workers.count(), 0);
    opener.join();
}

// A preview asked for while a render step blocks must not wait for the step.
TEST(BackgroundWorkers, WorkBlockedOnAStepDoesNotHoldLaterWorkBack) {
    BackgroundWorkers workers;
    Gate gate;
    std::atomic<int> blocked{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workers.run([&] {
            ++blocked;
            gate.wait();
        }));
    }
    std::atomic<bool> ran{false};
    ASSERT_TRUE(workers.run([&ran] { ran = true; }));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(blocked, 3);
    gate.open();
    EXPECT_TRUE(workers.waitForDrain(5000));
}

// The count ends only once what the work captured is gone: shut-down may free what it points to.
TEST(BackgroundWorkers, CapturedStateGoesBeforeTheCountDrops) {
    BackgroundWorkers workers;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    ASSERT_TRUE(workers.run([held = std::move(held)] {}));
    ASSERT_TRUE(workers.waitForDrain(5000));
    EXPECT_TRUE(watch.expired());
}

TEST(BackgroundWorkers, JoinEndsQueuedAndRunningWorkThenRefusesMore) {
    BackgroundWorkers workers;
    Gate gate;
    std::atomic<int> done{0};
    ASSERT_TRUE(workers.run([&] {
        gate.wait();
        ++done;
    }));
    ASSERT_TRUE(workers.run([&done] { ++done; }));
    std::thread opener([&gate] {
        std::this_thread::sleep_for(20ms);
        gate.open();
    });
    workers.join();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(workers.count(), 0);
    EXPECT_FALSE(workers.run([&done] { ++done; }));
    EXPECT_EQ(done, 2);
    opener.join();
}

// Work that throws is logged; its thread goes on serving.
TEST(BackgroundWorkers, AThrowingWorkLeavesThePoolServing) {
    BackgroundWorkers workers;
    ASSERT_TRUE(workers.run([] { throw std::runtime_error("broken step"); }));
    ASSERT_TRUE(workers.waitForDrain(5000));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(workers.run([&ran] { ran = true; }));
    ASSERT_TRUE(workers.waitForDrain(5000));
    EXPECT_TRUE(ran);
}

TEST(Version, TextAndNumber) {
    EXPECT_EQ(appVersion(), "3.0.0");
    EXPECT_EQ(appVersionString(), "3.0.0");
    static_assert(appVersionNumber() == 3000000);
}

} // namespace
