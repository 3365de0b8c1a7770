#include "app/processing_guard.h"

#include "app/logger.h"
#include "gpu/framework/device_manager.h"
#include "platform/core_assets_manager.h"

#include <mutex>

namespace {

std::mutex& readinessMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& promptsMutex() {
    static std::mutex mutex;
    return mutex;
}

ProcessingPrompts& installedPrompts() {
    static ProcessingPrompts prompts;
    return prompts;
}

std::function<void(const std::string&)>& errorListener() {
    static std::function<void(const std::string&)> listener;
    return listener;
}

} // namespace

ProcessingGuard& ProcessingGuard::instance() {
    static ProcessingGuard guard;
    return guard;
}

void ProcessingGuard::setReadinessCheck(std::function<bool()> check) {
    const std::lock_guard lock(readinessMutex());
    m_readiness = std::move(check);
}

bool ProcessingGuard::hasReadinessCheck() const {
    const std::lock_guard lock(readinessMutex());
    return static_cast<bool>(m_readiness);
}

bool ProcessingGuard::ready() const {
    std::function<bool()> check;
    {
        const std::lock_guard lock(readinessMutex());
        check = m_readiness;
    }
    return check ? check() : hasGpuDevice() && hasFilmProfiles();
}

bool ProcessingGuard::ready(bool filmProfiles) const {
    std::function<bool()> check;
    {
        const std::lock_guard lock(readinessMutex());
        check = m_readiness;
    }
    return check ? check() : hasGpuDevice() && filmProfiles;
}

void reportProcessingError(ProcessingGuard& guard, const std::string& text) {
    bool expected = false;
    if (guard.errorReported.compare_exchange_strong(expected, true)) {
        Logger::instance().log("*ERROR*", "[Plugin]", "Processing error:", text);
        std::function<void(const std::string&)> listener;
        {
            const std::lock_guard lock(promptsMutex());
            listener = errorListener();
        }
        if (listener) {
            listener(text);
        }
    }
}

void reportProcessingError(const std::string& text) {
    reportProcessingError(ProcessingGuard::instance(), text);
}

void clearProcessingError(ProcessingGuard& guard) {
    guard.errorReported = false;
}

void clearProcessingError() {
    clearProcessingError(ProcessingGuard::instance());
}

bool canProcess(ProcessingGuard& guard) {
    return !guard.errorReported && guard.ready();
}

bool canProcess() {
    return canProcess(ProcessingGuard::instance());
}

bool canProcess(ProcessingGuard& guard, bool filmProfiles) {
    return !guard.errorReported && guard.ready(filmProfiles);
}

void setProcessingPrompts(ProcessingPrompts prompts) {
    const std::lock_guard lock(promptsMutex());
    installedPrompts() = std::move(prompts);
}

void showProcessingMessage(const std::string& text) {
    ProcessingPrompts prompts;
    {
        const std::lock_guard lock(promptsMutex());
        prompts = installedPrompts();
    }
    if (prompts.showError) {
        prompts.showError(text);
    }
}

void setProcessingErrorListener(std::function<void(const std::string& text)> listener) {
    const std::lock_guard lock(promptsMutex());
    errorListener() = std::move(listener);
}

bool ensureProcessingReady() {
    ProcessingGuard& guard = ProcessingGuard::instance();
    if (guard.errorReported) {
        return false;
    }
    if (guard.hasReadinessCheck()) {
        return guard.ready();
    }
    ProcessingPrompts prompts;
    {
        const std::lock_guard lock(promptsMutex());
        prompts = installedPrompts();
    }
    if (!hasGpuDevice()) {
        bool expected = false;
        if (guard.noGpuMessageShown.compare_exchange_strong(expected, true) && prompts.showError) {
            prompts.showError(kNoGpuMessage);
        }
        return false;
    }
    if (hasFilmProfiles()) {
        return true;
    }
    bool expected = false;
    if (guard.profilesPromptShown.compare_exchange_strong(expected, true) &&
        prompts.askFilmProfilesUpdate && prompts.askFilmProfilesUpdate() &&
        prompts.updateFilmProfiles) {
        prompts.updateFilmProfiles();
    }
    return false;
}

void resetProfilesPrompt() {
    ProcessingGuard::instance().profilesPromptShown = false;
}

bool hasGpuDevice() {
    try {
        return morvanta::DeviceManager::instance().isSelectedDeviceAvailable();
    } catch (const std::exception&) {
        // No device manager was installed: nothing can render.
        return false;
    }
}

bool hasFilmProfiles() {
    return !morvanta::platform::CoreAssetsManager::instance().state().films.empty();
}

bool isShuttingDown() {
    return ProcessingGuard::instance().shuttingDown;
}

void setShuttingDown() {
    ProcessingGuard::instance().shuttingDown = true;
}
