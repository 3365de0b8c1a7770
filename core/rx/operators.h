// The few operators the updater's windows need, as handler adaptors: wrap a handler before it
// is subscribed. Each keeps its own count or timer, so one adaptor serves one subscription.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace morvanta::rx {

template <class T>
using Handler = std::function<void(const T&)>;

// Passes only the values that `predicate` accepts.
template <class T>
Handler<T> filter(std::function<bool(const T&)> predicate, Handler<T> handler) {
    return [predicate = std::move(predicate), handler = std::move(handler)](const T& value) {
        if (predicate(value)) {
            handler(value);
        }
    };
}

// Passes the n-th value only (the first n taken, the first n - 1 skipped); n = 1 is "first".
// Nothing passes for n = 0.
template <class T>
Handler<T> nth(std::size_t n, Handler<T> handler) {
    struct Count {
        std::mutex mutex;
        std::size_t seen = 0;
    };
    auto count = std::make_shared<Count>();
    return [n, count, handler = std::move(handler)](const T& value) {
        {
            const std::lock_guard lock(count->mutex);
            if (count->seen >= n) {
                return;
            }
            if (++count->seen != n) {
                return;
            }
        }
        handler(value);
    };
}

template <class T>
Handler<T> first(Handler<T> handler) {
    return nth<T>(1, std::move(handler));
}

// Passes a value once `quiet` has gone by without a newer one; of a burst only the last passes.
// The handler must run on the thread of `context` (subscribe with Delivery::on(context)), where
// the timer lives; values still waiting when the context goes are dropped.
template <class T>
Handler<T> debounce(std::chrono::milliseconds quiet, QObject* context, Handler<T> handler) {
    struct Pending {
        QPointer<QTimer> timer;
        std::optional<T> value;
    };
    auto pending = std::make_shared<Pending>();
    QPointer<QObject> owner(context);
    return [quiet, owner, pending, handler = std::move(handler)](const T& value) {
        if (!owner) {
            return;
        }
        pending->value = value;
        if (!pending->timer) {
            auto* timer = new QTimer(owner.data());
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [pending, handler] {
                if (!pending->value) {
                    return;
                }
                T latest = std::move(*pending->value);
                pending->value.reset();
                handler(latest);
            });
            pending->timer = timer;
        }
        pending->timer->start(quiet);
    };
}

} // namespace morvanta::rx
