/*
 * Keeps the one process-wide error reporter and holds the non-template helpers that subscriptions
 * use to queue work and put a caught exception into words. A handler's failure goes from
 * describe_current_exception to report_handler_error.
 */
#include "core/rx/subscription.h"

#include "core/rx/hand_over.h"

#include <QMetaObject>
#include <QtGlobal>

namespace morvanta::rx {

namespace {

std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& reporter() {
    static std::function<void(const std::string&)> current;
    return current;
}

} // namespace

void set_error_reporter(std::function<void(const std::string&)> next) {
    std::lock_guard lock(reporterMutex());
    reporter() = std::move(next);
}

void report_handler_error(const std::string& text) {
    std::function<void(const std::string&)> current;
    {
        std::lock_guard lock(reporterMutex());
        // Copied under the lock but called after it is released, so a reporter may itself call
        // set_error_reporter without deadlocking on this non-recursive mutex.
        current = reporter();
    }
    if (current) {
        current(text);
    } else {
        qWarning("%s", text.c_str());
    }
}

namespace detail {

std::recursive_mutex& hand_over_gate() {
    // Never destroyed: a worker may still hand over while the statics go.
    static auto* gate = new std::recursive_mutex;
    return *gate;
}

void post_to(QObject* context, std::function<void()> task) {
    post_queued(context, std::move(task));
}

std::string describe_current_exception() {
    try {
        // Rethrows the exception being handled, so this may run only inside a catch block;
        // elsewhere a bare throw ends the program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace detail

} // namespace morvanta::rx
