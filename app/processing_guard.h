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

    // Process-wide: render, preview and scope threads of every library latch their errors and
    // read the shut-down flag here, and one latch must stop them all.
    static ProcessingGuard& instance();

    // What canProcess asks besides the latched error: a selected GPU device and film profiles.
    // Tests that render without a profile container replace it; empty restores the default.
    void setReadinessCheck(std::function<bool()> check);
    bool hasReadinessCheck() const;
    bool ready() const;
    // As ready, with the catalogue's film profile presence as the caller saw it (a render
    // worker takes it from its request, never from the catalogue the GUI thread reloads).
    bool ready(bool filmProfiles) const;

private:
    std::function<bool()> m_readiness;
};

// Latches the error; only the call that latches it logs the text and hands it to the listener.
void reportProcessingError(ProcessingGuard& guard, const std::string& text);
void reportProcessingError(const std::string& text);
void clearProcessingError(ProcessingGuard& guard);
void clearProcessingError();
// A device is selected, film profiles are present and no error is latched; shows nothing.
bool canProcess(ProcessingGuard& guard);
bool canProcess();
// As canProcess, with the film profile presence the caller captured; any thread.
bool canProcess(ProcessingGuard& guard, bool filmProfiles);
// The prompts of ensureProcessingReady, which the program installs over its dialogs and
// commands; tests answer them. An empty member shows nothing (answers no).
struct ProcessingPrompts {
    // A modal error message with this text.
    std::function<void(const std::string& text)> showError;
    // True when the user chose to update the film profiles now.
    std::function<bool()> askFilmProfilesUpdate;
    // Runs the profile update.
    std::function<void()> updateFilmProfiles;
};
void setProcessingPrompts(ProcessingPrompts prompts);
// The prompts' error message with this text (nothing when none is installed).
void showProcessingMessage(const std::string& text);
// Tells the user of each latched error besides the log (the program shows it as a
// notification); called on the thread that latched it, often a render's. Empty: the log only.
void setProcessingErrorListener(std::function<void(const std::string& text)> listener);

inline constexpr const char* kNoGpuMessage =
    "No GPU device selected.\n\nGo to Preferences and select a GPU.\n\nNote: Most powerful GPU "
    "should be selected.\nRestart of Morvanta Desktop may be required.";

// As canProcess, but asks once for what is missing: false while an error is latched; without a
// device, false after the no-GPU message (once per process); true with film profiles; otherwise
// false after offering the profile update (once per prompt cycle). A replaced readiness check
// decides alone, with no prompt.
bool ensureProcessingReady();
// A new prompt cycle, after the profile updater has run.
void resetProfilesPrompt();
bool hasGpuDevice();
bool hasFilmProfiles();
bool isShuttingDown();
void setShuttingDown();
