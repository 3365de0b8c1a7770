// The process-wide processing flags: the latched processing error, the start-up prompts and the
// shut-down flag. Any thread; every flag is atomic.
#pragma once

#include <atomic>
#include <functional>
#include <string>

struct ProcessingGuard {
    std::atomic<bool> errorReported{false};
    std::atomic<bool> profilesPromptShown{false};
    std::atomic<bool> noGpuMessageShown{false};
    std::atomic<bool> shuttingDown{false};

    static ProcessingGuard& instance();

    // What canProcess asks besides the latched error: a selected GPU device and film profiles.
    // Tests that render without a profile container replace it; empty restores the default.
    void setReadinessCheck(std::function<bool()> check);
    bool ready() const;

private:
    std::function<bool()> m_readiness;
};

// Latches the error; only the call that latches it logs the text.
void reportProcessingError(ProcessingGuard& guard, const std::string& text);
void reportProcessingError(const std::string& text);
void clearProcessingError(ProcessingGuard& guard);
void clearProcessingError();
// A device is selected, film profiles are present and no error is latched; shows nothing.
bool canProcess(ProcessingGuard& guard);
bool canProcess();
// As canProcess, but asks once for what is missing: false while an error is latched or no
// device is selected; true with film profiles; otherwise offers the profile update once. The
// asking is the program's: it installs it with setProcessingReadyPrompt; until then this is
// canProcess.
bool ensureProcessingReady();
void setProcessingReadyPrompt(bool (*prompt)());
bool hasGpuDevice();
bool hasFilmProfiles();
bool isShuttingDown();
void setShuttingDown();
