// Publish and behaviour subjects. Emission is safe from any thread and serialised: values are
// handed out one at a time in the order they were emitted; a value emitted while another is
// being handed out (from a handler or another thread) is queued and handed out by the thread
// already emitting. A subscriber gets only values emitted after it subscribed; a behaviour
// subject first gives it the latest value. An exception from a handler is reported and the
// subject goes on.
#pragma once

#include "core/rx/disposable.h"
#include "core/rx/subscription.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace morvanta::rx {

namespace detail {

template <class T>
class SubjectCore final : public SubjectCoreBase,
                          public std::enable_shared_from_this<SubjectCore<T>> {
public:
    explicit SubjectCore(std::optional<T> latest)
        : m_latest(std::move(latest)) {}

    void publish(T value) {
        // A handler may destroy the subject's owner while this runs.
        const auto self = this->shared_from_this();
        std::unique_lock lock(m_mutex);
        if (m_completed) {
            return;
        }
        if (m_latest) {
            m_latest = value;
        }
        m_pending.push_back({std::move(value), m_nextSequence++, nullptr});
        drain(lock);
    }

    Disposable subscribe(Delivery delivery, typename Subscription<T>::Handler handler) {
        const auto self = this->shared_from_this();
        std::unique_lock lock(m_mutex);
        auto subscription =
            std::make_shared<Subscription<T>>(std::move(handler), delivery, m_nextSequence);
        if (m_completed) {
            subscription->end();
            return Disposable({}, subscription);
        }
        m_subscribers.push_back(subscription);
        Disposable disposable(this->weak_from_this(), subscription);
        if (m_latest) {
            m_pending.push_back({*m_latest, 0, subscription});
            drain(lock);
        }
        return disposable;
    }

    std::optional<T> latest() const {
        std::lock_guard lock(m_mutex);
        return m_latest;
    }

    void remove(const SubscriptionBase* subscription) override {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_subscribers,
                      [subscription](const auto& s) { return s.get() == subscription; });
    }

    void complete() {
        std::vector<std::shared_ptr<Subscription<T>>> ended;
        {
            std::lock_guard lock(m_mutex);
            m_completed = true;
            m_pending.clear();
            ended.swap(m_subscribers);
        }
        for (const auto& subscription : ended) {
            subscription->end();
        }
    }

private:
    struct Item {
        T value;
        std::uint64_t sequence;
        std::shared_ptr<Subscription<T>> target; // the latest value for a new subscriber
    };

    void drain(std::unique_lock<std::mutex>& lock) {
        if (m_draining) {
            return;
        }
        m_draining = true;
        while (!m_pending.empty()) {
            Item item = std::move(m_pending.front());
            m_pending.pop_front();
            std::vector<std::shared_ptr<Subscription<T>>> receivers;
            if (item.target) {
                receivers.push_back(std::move(item.target));
            } else {
                for (const auto& subscription : m_subscribers) {
                    if (subscription->firstSequence() <= item.sequence) {
                        receivers.push_back(subscription);
                    }
                }
            }
            lock.unlock();
            for (const auto& subscription : receivers) {
                try {
                    subscription->deliver(item.value);
                } catch (...) {
                    report_handler_error("Delivery failed: " + describe_current_exception());
                }
            }
            lock.lock();
        }
        m_draining = false;
    }

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Subscription<T>>> m_subscribers;
    std::deque<Item> m_pending;
    std::uint64_t m_nextSequence = 0;
    bool m_draining = false;
    bool m_completed = false;
    std::optional<T> m_latest;
};

} // namespace detail

// The subscribing side of a subject; copies share the subject.
template <class T>
class Observable {
public:
    explicit Observable(std::shared_ptr<detail::SubjectCore<T>> core)
        : m_core(std::move(core)) {}

    [[nodiscard]] Disposable subscribe(std::function<void(const T&)> handler) const {
        return m_core->subscribe(Delivery::immediate(), std::move(handler));
    }
    [[nodiscard]] Disposable subscribe(Delivery delivery,
                                       std::function<void(const T&)> handler) const {
        return m_core->subscribe(delivery, std::move(handler));
    }

private:
    std::shared_ptr<detail::SubjectCore<T>> m_core;
};

// Multicasts each value to the subscribers of the moment; nothing is replayed. Destroying it
// ends every subscription.
template <class T>
class PublishSubject {
public:
    PublishSubject()
        : m_core(std::make_shared<detail::SubjectCore<T>>(std::nullopt)) {}
    PublishSubject(const PublishSubject&) = delete;
    PublishSubject& operator=(const PublishSubject&) = delete;
    ~PublishSubject() { m_core->complete(); }

    void on_next(T value) { m_core->publish(std::move(value)); }
    Observable<T> observable() const { return Observable<T>(m_core); }

    [[nodiscard]] Disposable subscribe(std::function<void(const T&)> handler) const {
        return observable().subscribe(std::move(handler));
    }
    [[nodiscard]] Disposable subscribe(Delivery delivery,
                                       std::function<void(const T&)> handler) const {
        return observable().subscribe(delivery, std::move(handler));
    }

protected:
    explicit PublishSubject(T initial)
        : m_core(std::make_shared<detail::SubjectCore<T>>(std::move(initial))) {}

    std::shared_ptr<detail::SubjectCore<T>> m_core;
};

// Keeps the latest value and gives it to each new subscriber first.
template <class T>
class BehaviorSubject : public PublishSubject<T> {
public:
    explicit BehaviorSubject(T initial)
        : PublishSubject<T>(std::move(initial)) {}

    T value() const { return *this->m_core->latest(); }
};

} // namespace morvanta::rx
