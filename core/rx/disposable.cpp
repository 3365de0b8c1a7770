/*
 * A handle ends its subscription first and then drops it from the subject's list; the composite
 * collects handles under its lock and ends them outside it.
 */
#include "core/rx/disposable.h"

namespace morvanta::rx {

Disposable::Disposable(std::weak_ptr<detail::SubjectCoreBase> core,
                       std::shared_ptr<detail::SubscriptionBase> subscription)
    : m_core(std::move(core))
    , m_subscription(std::move(subscription)) {}

void Disposable::dispose() {
    if (!m_subscription) {
        return;
    }
    m_subscription->end();
    // The weak reference lets a handle outlive its subject; then there is no list left to clean.
    if (const auto core = m_core.lock()) {
        core->remove(m_subscription.get());
    }
}

bool Disposable::is_disposed() const {
    return !m_subscription || !m_subscription->active();
}

CompositeDisposable::~CompositeDisposable() {
    dispose();
}

void CompositeDisposable::add(Disposable disposable) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_disposed) {
            m_items.push_back(std::move(disposable));
            return;
        }
    }
    // Runs after the lock is released: m_mutex is not recursive, so code reaching back into this
    // composite would deadlock.
    disposable.dispose();
}

void CompositeDisposable::dispose() {
    std::vector<Disposable> items;
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock as the swap, so a concurrent add() either lands in the swapped
        // list or ends its item itself.
        m_disposed = true;
        items.swap(m_items);
    }
    for (auto& item : items) {
        item.dispose();
    }
}

bool CompositeDisposable::is_disposed() const {
    std::lock_guard lock(m_mutex);
    return m_disposed;
}

} // namespace morvanta::rx
