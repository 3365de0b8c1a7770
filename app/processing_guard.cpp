/*
 * Decides whether processing may go ahead and tells the user when it may not. `canProcess()` needs
 * a clear error latch and a positive `ready()`; `reportProcessingError()` sets that latch, which
 * then blocks every check until `clearProcessingError()`. The callbacks sit behind one mutex and
 * are copied out before they run, while the flags are atomics used without it.
 */
#include "app/processing_guard.h"

#include "app/logger.h"
#include "gpu/framework/device_manager.h"
#include "platform/core_assets_manager.h"

void ProcessingGuard::setReadinessCheck(std::function<bool()> check) {
    const std::lock_guard lock(m_mutex);
    m_readiness = std::move(check);
}

bool ProcessingGuard::hasReadinessCheck() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_readiness);
}

bool ProcessingGuard::ready() const {
    // Copied under the lock and called without it, so a check may call back into the guard without
    // deadlocking on the mutex.
    std::function<bool()> check;
    {
        const std::lock_guard lock(m_mutex);
        check = m_readiness;
    }
    // `?:` binds more loosely than `&&`, so a set check replaces both default tests, not just the
    // one for the device.
    return check ? check() : hasGpuDevice() && hasFilmProfiles();
}

bool ProcessingGuard::hasFilmProfiles() const {
    return m_films && m_films->has_film_profiles();
}

bool ProcessingGuard::ready(bool filmProfiles) const {
    std::function<bool()> check;
    {
        const std::lock_guard lock(m_mutex);
        check = m_readiness;
    }
    // The caller's value counts only in the default case; a replaced check never sees it.
    return check ? check() : hasGpuDevice() && filmProfiles;
}

void ProcessingGuard::setPrompts(ProcessingPrompts prompts) {
    const std::lock_guard lock(m_mutex);
    m_prompts = std::move(prompts);
}

ProcessingPrompts ProcessingGuard::prompts() const {
    const std::lock_guard lock(m_mutex);
    return m_prompts;
}

void ProcessingGuard::setErrorListener(std::function<void(const std::string& text)> listener) {
    const std::lock_guard lock(m_mutex);
    m_errorListener = std::move(listener);
}

std::function<void(const std::string& text)> ProcessingGuard::errorListener() const {
    const std::lock_guard lock(m_mutex);
    return m_errorListener;
}

void reportProcessingError(ProcessingGuard& guard, const std::string& text) {
    bool expected = false;
    // When several threads fail together, one exchange finds false and goes on; the others find
    // true and drop their text.
    if (guard.errorReported.compare_exchange_strong(expected, true)) {
        Logger::instance().log("*ERROR*", "[Plugin]", "Processing error:", text);
        // Called outside the lock: the listener may post to threads that report in turn.
        if (const auto listener = guard.errorListener()) {
            listener(text);
        }
    }
}

void clearProcessingError(ProcessingGuard& guard) {
    guard.errorReported = false;
}

bool canProcess(ProcessingGuard& guard) {
    return !guard.errorReported && guard.ready();
}

bool canProcess(ProcessingGuard& guard, bool filmProfiles) {
    return !guard.errorReported && guard.ready(filmProfiles);
}

void showProcessingMessage(ProcessingGuard& guard, const std::string& text) {
    if (const ProcessingPrompts prompts = guard.prompts(); prompts.showError) {
        prompts.showError(text);
    }
}

bool ensureProcessingReady(ProcessingGuard& guard) {
    if (guard.errorReported) {
        return false;
    }
    if (guard.hasReadinessCheck()) {
        return guard.ready();
    }
    const ProcessingPrompts prompts = guard.prompts();
    if (!hasGpuDevice()) {
        bool expected = false;
        // The exchange comes first, so the message counts as shown even when no `showError` is
        // set.
        if (guard.noGpuMessageShown.compare_exchange_strong(expected, true) && prompts.showError) {
            prompts.showError(kNoGpuMessage);
        }
        return false;
    }
    if (guard.hasFilmProfiles()) {
        return true;
    }
    bool expected = false;
    // Evaluated left to right: use up the single offer, ask, and update only on a yes. A refusal
    // uses up the offer too.
    if (guard.profilesPromptShown.compare_exchange_strong(expected, true) &&
        prompts.askFilmProfilesUpdate && prompts.askFilmProfilesUpdate() &&
        prompts.updateFilmProfiles) {
        prompts.updateFilmProfiles();
    }
    // False even after an update has run: the profiles are not looked at again here, so the caller
    // has to ask anew.
    return false;
}

bool hasGpuDevice() {
    try {
        return morvanta::DeviceManager::instance().isSelectedDeviceAvailable();
    } catch (const std::exception&) {
        // No device manager was installed: nothing can render.
        return false;
    }
}
