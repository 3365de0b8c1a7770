// The callback holder of one download job: done, begin, progress, error and complete, raised by
// the job's thread. The places are guarded, so setting one while the job raises another is safe;
// a callback runs outside the guard and may set callbacks itself.
#pragma once

#include "core/states/error.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace morvanta {

template <class Item>
class Deferred {
public:
    using DoneCallback = std::function<void(const Item&)>;
    using BeginCallback = std::function<void(const Item&)>;
    using ProgressCallback =
        std::function<void(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)>;
    using ErrorCallback = std::function<void(const Error&)>;
    using CompleteCallback = std::function<void()>;

    // All five at once, for handing over before a job starts.
    struct Callbacks {
        DoneCallback done;
        BeginCallback begin;
        ProgressCallback progress;
        ErrorCallback error;
        CompleteCallback complete;
    };

    Deferred() = default;
    explicit Deferred(Callbacks callbacks)
        : m_callbacks(std::move(callbacks)) {}
    virtual ~Deferred() = default;

    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;

    Deferred& on_done(DoneCallback callback) { return set(&Callbacks::done, std::move(callback)); }
    Deferred& on_begin(BeginCallback callback) {
        return set(&Callbacks::begin, std::move(callback));
    }
    Deferred& on_progress(ProgressCallback callback) {
        return set(&Callbacks::progress, std::move(callback));
    }
    Deferred& on_error(ErrorCallback callback) {
        return set(&Callbacks::error, std::move(callback));
    }
    Deferred& on_complete(CompleteCallback callback) {
        return set(&Callbacks::complete, std::move(callback));
    }

    void notify_progress(std::uint64_t total, std::uint64_t written, std::uint64_t files,
                         std::uint64_t done) {
        if (const auto callback = get(&Callbacks::progress)) {
            callback(total, written, files, done);
        }
    }
    void notify_begin(const Item& item) {
        if (const auto callback = get(&Callbacks::begin)) {
            callback(item);
        }
    }
    void notify_done(const Item& item) {
        if (const auto callback = get(&Callbacks::done)) {
            callback(item);
        }
    }
    // An OK error is no failure and is dropped.
    void notify_error(const Error& error) {
        if (!error.code) {
            return;
        }
        if (const auto callback = get(&Callbacks::error)) {
            callback(error);
        }
    }
    // Raises complete, then empties every place, releasing what the callbacks hold.
    void notify_complete() {
        if (const auto callback = get(&Callbacks::complete)) {
            callback();
        }
        Callbacks released;
        {
            const std::lock_guard lock(m_mutex);
            std::swap(released, m_callbacks);
        }
    }

private:
    template <class Callback>
    Deferred& set(Callback Callbacks::*place, Callback callback) {
        const std::lock_guard lock(m_mutex);
        m_callbacks.*place = std::move(callback);
        return *this;
    }
    template <class Callback>
    Callback get(Callback Callbacks::*place) const {
        const std::lock_guard lock(m_mutex);
        return m_callbacks.*place;
    }

    mutable std::mutex m_mutex;
    Callbacks m_callbacks;
};

} // namespace morvanta
