// Subjects: what each subscriber receives and when, disposal from handlers and other threads,
// handler failures, and serialised emission from several threads.
#include "core/rx/subject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvanta::rx::BehaviorSubject;
using morvanta::rx::CompositeDisposable;
using morvanta::rx::Delivery;
using morvanta::rx::Disposable;
using morvanta::rx::PublishSubject;

QCoreApplication& application() {
    // Static because the application refers to argc and argv until it is destroyed at exit. The
    // first call decides its thread, so the tests call this on the main thread before they start
    // any emitter.
    static int argc = 1;
    static char name[] = "core_rx_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds or two seconds pass.
template <class Predicate>
bool processUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked again, since the condition may have come true in the last pass before the time ran
    // out.
    return done();
}

// Collects handler errors for the length of a test.
class ReportedErrors {
public:
    ReportedErrors() {
        // The reporter holds this object's address, so the destructor sets an empty one before the
        // mutex and the list go. The lock lets a handler fail on another thread while the test
        // reads.
        morvanta::rx::set_error_reporter([this](const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(text);
        });
    }
    ~ReportedErrors() { morvanta::rx::set_error_reporter({}); }
    std::vector<std::string> texts() {
        // The copy is made under the lock, so the caller can go through it while further reports
        // arrive.
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

TEST(PublishSubject, ASubscriberGetsOnlyWhatIsEmittedAfterItSubscribed) {
    PublishSubject<int> subject;
    std::vector<int> early, late;
    CompositeDisposable subscriptions;
    subscriptions.add(subject.subscribe([&](int v) { early.push_back(v); }));
    subject.on_next(1);
    // Subscribing through observable() joins the same stream as subscribing to the subject: 2 and
    // 3 arrive, while the 1 emitted earlier is not replayed.
    subscriptions.add(subject.observable().subscribe([&](int v) { late.push_back(v); }));
    EXPECT_TRUE(late.empty());
    subject.on_next(2);
    subject.on_next(3);
    EXPECT_EQ(early, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
}

TEST(BehaviorSubject, ANewSubscriberGetsTheLatestValueFirst) {
    BehaviorSubject<std::string> subject("start");
    std::vector<std::string> first, second;
    CompositeDisposable subscriptions;
    subscriptions.add(subject.subscribe([&](const std::string& v) { first.push_back(v); }));
    subject.on_next("a");
    subject.on_next("b");
    // The subject holds \"b\" at this point, so the second subscriber starts there and sees
    // neither \"start\" nor \"a\".
    subscriptions.add(subject.subscribe([&](const std::string& v) { second.push_back(v); }));
    subject.on_next("c");
    EXPECT_EQ(first, (std::vector<std::string>{"start", "a", "b", "c"}));
    EXPECT_EQ(second, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(subject.value(), "c");
}

TEST(CompositeDisposable, EndsEverySubscriptionWithItsOwner) {
    PublishSubject<int> subject;
    int calls = 0;
    {
        // Leaving the block destroys the owner, which must end both subscriptions: the 2 emitted
        // afterwards leaves the count where the 1 put it, at two calls.
        CompositeDisposable owner;
        owner.add(subject.subscribe([&](int) { ++calls; }));
        owner.add(subject.subscribe([&](int) { ++calls; }));
        subject.on_next(1);
        EXPECT_EQ(calls, 2);
    }
    subject.on_next(2);
    EXPECT_EQ(calls, 2);

    CompositeDisposable disposed;
    disposed.dispose();
    // A composite that is already disposed must end whatever is added to it at once. If it merely
    // stored the subscription, the 3 would raise the count to 3.
    disposed.add(subject.subscribe([&](int) { ++calls; }));
    subject.on_next(3);
    EXPECT_EQ(calls, 2);
}

TEST(PublishSubject, ASubscriptionEndedInsideItsHandlerStopsAndReleasesTheHandler) {
    PublishSubject<int> subject;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    std::vector<int> seen, other;
    // Declared ahead of the subscription because the handler reaches it by reference. It is
    // assigned before the first value, since a publish subject calls no handler while subscribing.
    Disposable self;
    CompositeDisposable subscriptions;
    self = subject.subscribe([&, captured](int v) {
        seen.push_back(v);
        self.dispose();
        EXPECT_FALSE(watch.expired()); // still running: its captures stay
    });
    // From here the handler's own copy is the only owner, so the weak pointer tells exactly when
    // the handler is released: not while it runs, but by the time emission is over.
    captured.reset();
    subscriptions.add(subject.subscribe([&](int v) { other.push_back(v); }));
    subject.on_next(1);
    subject.on_next(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(other, (std::vector<int>{1, 2}));
    EXPECT_TRUE(self.is_disposed());
    EXPECT_TRUE(watch.expired());
}

TEST(PublishSubject, AThrowingHandlerIsReportedAndTheSubjectGoesOn) {
    ReportedErrors errors;
    PublishSubject<int> subject;
    std::vector<int> thrower, after;
    CompositeDisposable subscriptions;
    subscriptions.add(subject.subscribe([&](int v) {
        thrower.push_back(v);
        if (v == 1) {
            throw std::runtime_error("bad value");
        }
        if (v == 2) {
            // An int carries no message, unlike the runtime_error above, so its report can only
            // say that the error is unknown.
            throw 42;
        }
    }));
    // Subscribed after the thrower, so it is served later for each value and would miss 1 and 2 if
    // an exception cut the round short.
    subscriptions.add(subject.subscribe([&](int v) { after.push_back(v); }));
    for (int v : {1, 2, 3}) {
        EXPECT_NO_THROW(subject.on_next(v));
    }
    EXPECT_EQ(thrower, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(after, (std::vector<int>{1, 2, 3}));
    const auto texts = errors.texts();
    // An assertion rather than an expectation, because the lines below index both texts.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("bad value"), std::string::npos);
    EXPECT_NE(texts[1].find("unknown"), std::string::npos);
}

TEST(PublishSubject, AValueEmittedFromAHandlerFollowsTheCurrentOneForEverySubscriber) {
    PublishSubject<int> subject;
    std::vector<std::string> order;
    CompositeDisposable subscriptions;
    subscriptions.add(subject.subscribe([&](int v) {
        order.push_back("a" + std::to_string(v));
        if (v == 1) {
            // The nested value has to wait until the current one has reached every subscriber.
            // Plain recursion would give a1, a2, b2, b1, and the second subscriber would see 2
            // before 1.
            subject.on_next(2);
        }
    }));
    subscriptions.add(subject.subscribe([&](int v) { order.push_back("b" + std::to_string(v)); }));
    subject.on_next(1);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(PublishSubject, DestroyingTheSubjectFromAHandlerIsSafe) {
    auto subject = std::make_unique<PublishSubject<int>>();
    int calls = 0;
    Disposable first = subject->subscribe([&](int) {
        ++calls;
        // Destroys the subject while its on_next is still on the stack, so after the handler
        // returns the emission must not touch the subject's members. The second subscriber is not
        // called for this value, and its subscription counts as disposed.
        subject.reset();
    });
    Disposable second = subject->subscribe([&](int) { ++calls; });
    subject->on_next(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(second.is_disposed());
    // A handle may outlive its subject; disposing it then must do no harm.
    first.dispose();
}

TEST(PublishSubject, DisposingFromAnotherThreadWaitsForTheRunningHandler) {
    PublishSubject<int> subject;
    std::atomic<bool> started{false}, finished{false};
    Disposable subscription = subject.subscribe([&](int) {
        // Set first, so that the main thread calls dispose while the handler sleeps. The 50 ms
        // make it all but certain that a dispose that did not wait would return with finished
        // still false.
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread emitter([&] { subject.on_next(1); });
    while (!started) {
        std::this_thread::yield();
    }
    subscription.dispose();
    EXPECT_TRUE(finished);
    emitter.join();
}

// The four-thread emission: each row names where the handler runs.
TEST(PublishSubject, ValuesFromFourThreadsArriveOnceEachInOrderPerThread) {
    // Created here on the main thread, before any emitter runs, so that queued values are
    // delivered to this thread.
    application();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued to the main thread" : "on the emitting thread");
        PublishSubject<int> subject;
        std::mutex mutex;
        std::vector<int> received;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false}, offThread{false};
        QThread* const main = QThread::currentThread();
        // The queued row needs the event loop to run before anything arrives; in the immediate row
        // the handler has run for all 2000 values once the emitters are joined.
        const Delivery delivery = queued ? Delivery::on(&application()) : Delivery::immediate();
        Disposable subscription = subject.subscribe(delivery, [&](int v) {
            // A previous count other than 0 means another call is still inside the handler. The
            // counter sits outside the lock below, which would otherwise serialise the calls
            // itself and hide an overlap.
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            if (queued && QThread::currentThread() != main) {
                offThread = true;
            }
            {
                std::lock_guard lock(mutex);
                received.push_back(v);
            }
            inside.fetch_sub(1);
        });
        std::vector<std::thread> emitters;
        for (int t = 0; t < kThreads; ++t) {
            emitters.emplace_back([&subject, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Each value names its thread and its place: thread 2 at i = 7 emits 1007, and
                    // 1007 / 500 gives 2 again. The ranges do not overlap, so all 2000 values
                    // differ.
                    subject.on_next(t * kPerThread + i);
                }
            });
        }
        for (auto& emitter : emitters) {
            emitter.join();
        }
        ASSERT_TRUE(processUntil([&] {
            std::lock_guard lock(mutex);
            return received.size() >= std::size_t(kThreads * kPerThread);
        }));
        // One more pass after the expected number has arrived, so that a value delivered twice
        // would show in the size check.
        QCoreApplication::processEvents();
        subscription.dispose();

        EXPECT_FALSE(overlapped);
        EXPECT_FALSE(offThread);
        ASSERT_EQ(received.size(), std::size_t(kThreads * kPerThread));
        std::map<int, int> last;
        std::vector<int> counts(kThreads * kPerThread, 0);
        for (int v : received) {
            ++counts[v];
            const int thread = v / kPerThread;
            // Order is promised only within one thread, so each value is compared with the last
            // from the same thread. The start is -1 because thread 0 begins with 0.
            EXPECT_LT(last.contains(thread) ? last[thread] : -1, v);
            last[thread] = v;
        }
        // 2000 values received and 2000 counters at exactly 1 together mean that none was lost and
        // none repeated.
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), kThreads * kPerThread);
    }
}

TEST(PublishSubject, ASubscriptionEndedInItsHandlerWhileFourThreadsEmitGetsNoMore) {
    application();
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued to the main thread" : "on the emitting thread");
        PublishSubject<int> subject;
        std::atomic<int> calls{0}, afterEnd{0};
        std::atomic<bool> ended{false};
        Disposable self;
        std::mutex selfMutex;
        {
            // The handler disposes through self on whichever thread it runs, so both the
            // assignment and that use take the lock. Holding it across subscribe cannot block the
            // handler, as nothing is emitted yet.
            std::lock_guard lock(selfMutex);
            self = subject.subscribe(queued ? Delivery::on(&application()) : Delivery::immediate(),
                                     [&](int) {
                                         if (ended) {
                                             ++afterEnd;
                                         }
                                         if (++calls == 100) {
                                             // Set before dispose, so that any call entering after
                                             // the hundredth is counted in afterEnd, even one that
                                             // slips in while dispose is at work.
                                             ended = true;
                                             std::lock_guard lock(selfMutex);
                                             self.dispose();
                                         }
                                     });
        }
        std::vector<std::thread> emitters;
        for (int t = 0; t < 4; ++t) {
            emitters.emplace_back([&subject] {
                for (int i = 0; i < 200; ++i) {
                    subject.on_next(i);
                }
            });
        }
        for (auto& emitter : emitters) {
            emitter.join();
        }
        // The result is not needed: had the end not been reached, the count below would differ
        // from 100. The 800 emissions are more than enough to get there.
        processUntil([&] { return ended.load(); });
        // In the queued row up to 700 values may still be waiting; this pass gives them the chance
        // to arrive wrongly.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 100);
        EXPECT_EQ(afterEnd, 0);
    }
}

TEST(PublishSubject, AQueuedValueIsDroppedOnceItsSubscriptionEnds) {
    application();
    PublishSubject<int> subject;
    std::vector<int> received;
    Disposable subscription =
        subject.subscribe(Delivery::on(&application()), [&](int v) { received.push_back(v); });
    // Emitted on the very thread that receives, yet still queued: a delivery on a context does not
    // turn into a direct call when the threads match.
    subject.on_next(1);
    EXPECT_TRUE(received.empty()); // not yet: it waits for the event loop
    QCoreApplication::processEvents();
    subject.on_next(2);
    // The 2 is already in the queue here, so the subscription has to be checked when the value is
    // delivered and not only when it is emitted.
    subscription.dispose();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<int>{1}));
}

TEST(PublishSubject, AQueuedValueForADestroyedContextIsDropped) {
    application();
    PublishSubject<int> subject;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    Disposable subscription = subject.subscribe(Delivery::on(context.get()), [&](int) { ++calls; });
    subject.on_next(1);
    // Two cases follow from this: the 1 was queued while the context lived and must go with it,
    // and the 2 is emitted when the context is already gone, so its address must no longer be
    // used.
    context.reset();
    subject.on_next(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    subscription.dispose();
}

} // namespace
