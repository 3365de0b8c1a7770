// Calls queued and tasks pooled from other threads: where they run, what they carry, and that a
// call whose receiver went first is dropped, its captures freed.
#include "core/rx/hand_over.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvanta::rx::post_queued;
using morvanta::rx::run_pooled;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "core_rx_hand_over_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

template <class Predicate>
bool processUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The worker stays until the calls have been handled: joining it earlier would order its writes
// before the reads by itself and hide a hand-over the sanitizer cannot see.
TEST(HandOver, ACallPostedFromAWorkerRunsOnTheReceiversThreadWithWhatTheWorkerMade) {
    application();
    QObject receiver;
    std::vector<std::string> received;
    QThread* ranOn = nullptr;
    std::promise<void> handled;
    std::thread worker([&, done = handled.get_future()] {
        std::vector<std::string> made{"one", std::string(1000, 'x')};
        post_queued(&receiver, [&received, &ranOn, made = std::move(made)] {
            ranOn = QThread::currentThread();
            received = made;
        });
        done.wait();
    });
    const bool arrived = processUntil([&] { return !received.empty(); });
    handled.set_value();
    worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(ranOn, receiver.thread());
    EXPECT_EQ(received, (std::vector<std::string>{"one", std::string(1000, 'x')}));
}

TEST(HandOver, ACallForAReceiverDestroyedFirstIsDroppedAndItsCapturesFreed) {
    application();
    auto receiver = std::make_unique<QObject>();
    auto captured = std::make_shared<std::string>("freed unrun");
    const std::weak_ptr<std::string> watch = captured;
    bool ran = false;
    // Relaxed: it tells that the call is queued without ordering the worker's writes for the
    // sanitizer, which must see them ordered by the call's own destruction.
    std::atomic<bool> posted{false};
    std::promise<void> handled;
    std::thread worker([&ran, &posted, target = receiver.get(), held = std::move(captured),
                        done = handled.get_future()]() mutable {
        post_queued(target, [&ran, held = std::move(held)] { ran = !held->empty(); });
        posted.store(true, std::memory_order_relaxed);
        done.wait();
    });
    while (!posted.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    receiver.reset();
    QCoreApplication::processEvents();
    handled.set_value();
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

TEST(HandOver, APooledTaskGivesItsResultOrWhatItThrew) {
    application();
    auto input = std::make_shared<std::string>("made before the start");
    std::future<std::size_t> size = run_pooled([input] { return input->size(); });
    std::future<int> failed = run_pooled([]() -> int { throw std::runtime_error("no"); });
    EXPECT_EQ(size.get(), input->size());
    EXPECT_THROW(failed.get(), std::runtime_error);
}

} // namespace
