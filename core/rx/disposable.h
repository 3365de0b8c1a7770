// Handles that end subscriptions: a `Disposable` ends one, a `CompositeDisposable` ends all it
// holds when it is disposed or destroyed (subscriptions end with their owner). Any thread.
#pragma once

#include "core/rx/subscription.h"

#include <memory>
#include <mutex>
#include <vector>

namespace morvanta::rx {

class Disposable {
public:
    Disposable() = default;
    Disposable(std::weak_ptr<detail::SubjectCoreBase> core,
               std::shared_ptr<detail::SubscriptionBase> subscription);

    // Ends the subscription (idempotent). See SubscriptionBase::end for the waiting rule.
    void dispose();
    bool is_disposed() const;

private:
    std::weak_ptr<detail::SubjectCoreBase> m_core;
    std::shared_ptr<detail::SubscriptionBase> m_subscription;
};

class CompositeDisposable {
public:
    CompositeDisposable() = default;
    CompositeDisposable(const CompositeDisposable&) = delete;
    CompositeDisposable& operator=(const CompositeDisposable&) = delete;
    ~CompositeDisposable();

    // Added after dispose() it is ended at once.
    void add(Disposable disposable);
    void dispose();
    bool is_disposed() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Disposable> m_items;
    bool m_disposed = false;
};

} // namespace morvanta::rx
