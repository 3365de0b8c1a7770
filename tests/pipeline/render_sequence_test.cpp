// The step runner: one pending request where the earlier start wins, steps that throw, and
// stop with waitIdle ending every thread.
#include "pipeline/render_sequence.h"
#include "tests/pipeline/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds the first step of a run until released, so requests arrive while a run is under way.
class Gate {
public:
    // Called from inside a step. The entry is flagged before blocking, so the test can tell that
    // the run has reached this point. Nothing closes the gate again, so once it is open later
    // calls pass straight through.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Both directions share one condition variable, so each waiter tests its own flag. A step that
    // entered before this call is not missed, because the flag stays set.
    void waitEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Steps append under the mutex from the run's thread. The tests read `calls` without it, which
// holds only because they call waitIdle() first.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> calls;
    void add(int step, const std::string& value) {
        const std::lock_guard lock(mutex);
        calls.emplace_back(step, value);
    }
};

TEST(RenderSequence, WaitingRequestsFoldIntoTheEarliestStart) {
    // The expected start is the smallest requested, and a request replaces the waiting value
    // unless it starts later. In the first row 5 "a" waits, 7 "b" is dropped with its value, and 5
    // "c" replaces "a" at the equal start.
    const struct {
        std::vector<std::pair<int, std::string>> requests;
        int start;
        std::string value;
    } rows[] = {
        {{{5, "a"}, {7, "b"}, {5, "c"}}, 5, "c"},
        {{{7, "a"}, {5, "b"}}, 5, "b"},
        {{{5, "a"}, {7, "b"}}, 5, "a"},
    };
    for (const auto& row : rows) {
        // Gate and recorder are declared before the sequence, so they are destroyed after it; the
        // steps hold references to both.
        Gate gate;
        Recorder recorder;
        RenderSequence<std::string> sequence(1);
        sequence.add(5, [&](const std::string& v) {
            if (v == "first") {
                gate.wait();
            }
            recorder.add(5, v);
        });
        sequence.add(7, [&](const std::string& v) { recorder.add(7, v); });
        sequence.request(5, "first");
        // From here the first run is surely under way, so the requests below have to wait and fold
        // together.
        gate.waitEntered();
        for (const auto& [start, value] : row.requests) {
            sequence.request(start, value);
        }
        int start = 0;
        std::string value;
        // Read while the gate is still shut; once it opens, the run may take the pending request
        // at any moment.
        ASSERT_TRUE(sequence.pending(start, value));
        EXPECT_EQ(start, row.start);
        EXPECT_EQ(value, row.value);
        gate.open();
        sequence.waitIdle();
        // The pending request ran on the same thread right after the first pass.
        const std::vector<std::pair<int, std::string>> expected = {
            {5, "first"}, {7, "first"}, {5, row.value}, {7, row.value}};
        EXPECT_EQ(recorder.calls, expected);
        EXPECT_FALSE(sequence.pending(start, value));
    }
}

TEST(RenderSequence, AnIdleSequenceStartsAtOnceFromTheGivenStep) {
    Recorder recorder;
    RenderSequence<int> sequence(1);
    for (int step : {3, 4, 5}) {
        // `step` is captured by value because the loop variable is gone by the time the step runs.
        sequence.add(step, [&, step](const int& v) { recorder.add(step, std::to_string(v)); });
    }
    sequence.request(4, 9);
    sequence.waitIdle();
    const std::vector<std::pair<int, std::string>> expected = {{4, "9"}, {5, "9"}};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(RenderSequence, AThrowingStepIsLoggedAndTheRunGoesOn) {
    Recorder recorder;
    RenderSequence<int> sequence(1);
    // The two throws cover both kinds of exception: one derived from std::exception, whose text is
    // logged, and a plain int, which has none.
    sequence.add(1, [](const int&) { throw std::runtime_error("bad crop"); });
    sequence.add(2, [](const int&) { throw 5; });
    sequence.add(3, [&](const int& v) { recorder.add(3, std::to_string(v)); });
    morvanta::test::LogCapture log;
    sequence.request(1, 1);
    sequence.waitIdle();
    const std::string printed = log.take();
    EXPECT_EQ(morvanta::test::countOf(printed, "*ERROR* [Sequencer] Exception in step 1 bad crop"),
              1);
    EXPECT_EQ(morvanta::test::countOf(printed, "*ERROR* [Sequencer] Unknown exception in step 2"),
              1);
    ASSERT_EQ(recorder.calls.size(), 1u);
}

TEST(RenderSequence, StopEndsTheRunAfterItsStepAndDropsWhatWaits) {
    Gate gate;
    Recorder recorder;
    RenderSequence<int> sequence(1);
    sequence.add(1, [&](const int& v) {
        if (v == 0) {
            gate.wait();
        }
        recorder.add(1, std::to_string(v));
    });
    sequence.add(2, [&](const int& v) { recorder.add(2, std::to_string(v)); });
    sequence.request(1, 0);
    gate.waitEntered();
    sequence.request(1, 1);
    // Stop arrives while step 1 is held. That step still finishes and records "0", but step 2, the
    // waiting request 1 and the later request 2 never run.
    sequence.stop();
    sequence.request(1, 2);
    // Must come before waitIdle(), which would otherwise wait forever on the held step.
    gate.open();
    sequence.waitIdle();
    const std::vector<std::pair<int, std::string>> expected = {{1, "0"}};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(RenderSequence, ABoundedWaitEndsAtItsDeadlineWhileAStepRuns) {
    Gate gate;
    RenderSequence<int> sequence(1);
    sequence.add(1, [&](const int&) { gate.wait(); });
    // An idle sequence reports true even when the deadline has already come.
    EXPECT_TRUE(sequence.waitIdleUntil(std::chrono::steady_clock::now()));
    sequence.request(1, 0);
    gate.waitEntered();
    sequence.stop();
    // Stopping does not interrupt a step, so the held one outlasts the 20 ms.
    EXPECT_FALSE(
        sequence.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    gate.open();
    // The 20 s is only an upper limit; the wait ends once the released step returns.
    EXPECT_TRUE(
        sequence.waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
}

TEST(RenderSequence, ManySequencesStoppedTogetherLeaveNoThread) {
    // Counts the steps in progress, and outlives the sequences whose steps refer to it.
    std::atomic<int> live{0};
    {
        std::vector<std::unique_ptr<RenderSequence<int>>> sequences;
        for (int i = 0; i < 5; ++i) {
            auto sequence = std::make_unique<RenderSequence<int>>(1);
            sequence->add(1, [&live](const int&) {
                ++live;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --live;
            });
            sequence->request(1, 0);
            sequence->request(1, 1);
            sequences.push_back(std::move(sequence));
        }
        // All are stopped before any is waited for, so none goes on to its second request while
        // another is finishing.
        for (auto& sequence : sequences) {
            sequence->stop();
        }
        for (auto& sequence : sequences) {
            sequence->waitIdle();
        }
        // Checked before the sequences are destroyed, so the result rests on stop() and waitIdle()
        // alone, not on a destructor.
        EXPECT_EQ(live, 0);
    }
}

} // namespace
