// Queued calls and thread-pool tasks from any thread, with a hand-over the thread sanitizer can
// see. Qt's event queue and thread pool lock inside Qt's own library, which is not instrumented:
// a call queued with QMetaObject::invokeMethod or started with QtConcurrent::run looks, to the
// sanitizer, as if the receiving thread read what the sending thread wrote without any lock.
// Here the sender holds a lock of ours while Qt takes the call, and the receiver takes that lock
// before it reads the call (or destroys it unread), as Qt's own queue lock orders them.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace morvanta::rx {

namespace detail {

// Recursive: a call Qt cannot queue is destroyed on the sending thread, which holds it.
std::recursive_mutex& hand_over_gate();

// Waits for a sender still handing over; everything it wrote before is visible from here on.
inline void pass_hand_over_gate() {
    const std::lock_guard lock(hand_over_gate());
}

// The call as Qt keeps it: the gate is passed before the call is read, whether it is run or
// destroyed unrun (its receiver went first).
template <class F>
class GatedCall {
public:
    explicit GatedCall(F task)
        : m_task(std::move(task)) {}
    GatedCall(GatedCall&&) = default;
    GatedCall(const GatedCall&) = delete;
    GatedCall& operator=(const GatedCall&) = delete;
    GatedCall& operator=(GatedCall&&) = delete;
    ~GatedCall() { pass_hand_over_gate(); }

    void operator()() {
        pass_hand_over_gate();
        m_task();
    }

private:
    F m_task;
};

class GatedRunnable final : public QRunnable {
public:
    explicit GatedRunnable(std::function<void()> task)
        : m_task(std::move(task)) {}
    ~GatedRunnable() override { pass_hand_over_gate(); }
    void run() override {
        pass_hand_over_gate();
        m_task();
    }

private:
    std::function<void()> m_task;
};

} // namespace detail

// Calls task on the thread `context` lives in, from its event loop, as a queued invokeMethod
// does; dropped when `context` is destroyed first. `context` must be alive when this is called.
template <class F>
void post_queued(QObject* context, F&& task) {
    detail::GatedCall<std::decay_t<F>> call(std::forward<F>(task));
    const std::lock_guard lock(detail::hand_over_gate());
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

// Runs task on Qt's global thread pool; the future holds its result or what it threw. The task
// and what it captured are destroyed before the future is ready, so that nothing of it is still
// being released on the pool's thread after the waiter has gone on.
template <class F>
auto run_pooled(F task) -> std::future<std::invoke_result_t<F&>> {
    using Result = std::invoke_result_t<F&>;
    struct Job {
        std::optional<F> task;
        std::promise<Result> done;
    };
    // Shared: the pool's task must be copyable.
    auto job = std::make_shared<Job>();
    job->task.emplace(std::move(task));
    std::future<Result> result = job->done.get_future();
    auto* runnable = new detail::GatedRunnable([job] {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*job->task)();
                job->task.reset();
                job->done.set_value();
            } else {
                Result value = (*job->task)();
                job->task.reset();
                job->done.set_value(std::move(value));
            }
        } catch (...) {
            job->task.reset();
            job->done.set_exception(std::current_exception());
        }
    });
    const std::lock_guard lock(detail::hand_over_gate());
    QThreadPool::globalInstance()->start(runnable);
    return result;
}

} // namespace morvanta::rx
