// One subscriber of a subject: its handler, where it runs, and the gates that let its owner end
// it from any thread. Any thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace morvanta::rx {

// Where a subscriber's handler runs.
class Delivery {
public:
    // On the emitting thread, before the emission returns.
    static Delivery immediate() { return Delivery(nullptr); }
    // Queued to the thread `context` lives in. End the subscription before `context` is
    // destroyed; a value already queued for it is dropped.
    static Delivery on(QObject* context) { return Delivery(context); }

    bool queued() const { return m_queued; }
    QObject* context() const { return m_context.data(); }

private:
    explicit Delivery(QObject* context)
        : m_context(context)
        , m_queued(context != nullptr) {}

    QPointer<QObject> m_context;
    bool m_queued;
};

// Where exceptions thrown by handlers are reported (by default a Qt warning). The application
// points it at its log at start-up. Process-wide: subscriptions are made in every library, none
// with an owner that could hand a reporter down.
void set_error_reporter(std::function<void(const std::string&)> reporter);
void report_handler_error(const std::string& text);

namespace detail {

// Queues `task` to the thread of `context`.
void post_to(QObject* context, std::function<void()> task);
std::string describe_current_exception();

class SubscriptionBase {
public:
    virtual ~SubscriptionBase() = default;
    bool active() const { return m_active.load(); }
    // Stops further calls. Waits for a call in progress on another thread, so the owner may go
    // once this returns; from inside the handler itself it returns at once.
    virtual void end() = 0;

protected:
    std::atomic<bool> m_active{true};
};

class SubjectCoreBase {
public:
    virtual ~SubjectCoreBase() = default;
    virtual void remove(const SubscriptionBase* subscription) = 0;
};

template <class T>
class Subscription final : public SubscriptionBase,
                           public std::enable_shared_from_this<Subscription<T>> {
public:
    using Handler = std::function<void(const T&)>;

    Subscription(Handler handler, Delivery delivery, std::uint64_t firstSequence)
        : m_handler(std::make_shared<Handler>(std::move(handler)))
        , m_delivery(delivery)
        , m_firstSequence(firstSequence) {}

    std::uint64_t firstSequence() const { return m_firstSequence; }

    void deliver(const T& value) {
        if (!active()) {
            return;
        }
        if (!m_delivery.queued()) {
            call(value);
            return;
        }
        // Posting under its own gate: end() waits for it, so the context cannot go meanwhile.
        std::lock_guard post(m_postGate);
        QObject* context = m_delivery.context();
        if (!active() || context == nullptr) {
            return;
        }
        post_to(context, [self = this->shared_from_this(), value] { self->call(value); });
    }

    void end() override {
        m_active = false;
        { std::lock_guard post(m_postGate); }
        std::unique_lock lock(m_gate);
        if (m_depth > 0) {
            return; // inside its own handler: released when that call returns
        }
        release(lock);
    }

private:
    void call(const T& value) {
        std::unique_lock lock(m_gate);
        if (!active() || !m_handler) {
            return;
        }
        // A copy, since a nested event loop inside the handler may run it again.
        const std::shared_ptr<Handler> handler = m_handler;
        ++m_depth;
        try {
            (*handler)(value);
        } catch (...) {
            report_handler_error("Subscriber failed: " + describe_current_exception());
        }
        --m_depth;
        if (m_depth == 0 && !active()) {
            release(lock);
        }
    }

    // The handler is destroyed outside the gate: what it captured may end this subscription.
    void release(std::unique_lock<std::recursive_mutex>& lock) {
        std::shared_ptr<Handler> handler = std::move(m_handler);
        m_handler.reset();
        lock.unlock();
    }

    std::shared_ptr<Handler> m_handler;
    const Delivery m_delivery;
    const std::uint64_t m_firstSequence;
    // Held while the handler runs; recursive, since a modal loop in a handler may deliver again.
    std::recursive_mutex m_gate;
    int m_depth = 0;
    std::mutex m_postGate;
};

} // namespace detail
} // namespace morvanta::rx
