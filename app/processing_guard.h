// The processing flags: the latched processing error, the start-up prompts and the shut-down
// flag. Any thread; every flag is atomic.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace morvanta::platform {
class CoreAssetsManager;
}

// The prompts of ensureProcessingReady, which the program sets over its dialogs and commands;
// tests answer them. An empty member shows nothing (answers no).
struct ProcessingPrompts {
    // A modal error message with this text.
    std::function<void(const std::string& text)> showError;
    // True when the user chose to update the film profiles now.
    std::function<bool()> askFilmProfilesUpdate;
    // Runs the profile update.
    std::function<void()> updateFilmProfiles;
};

// One per program, made by its owner and handed to every render, preview and scope thread it
// starts, so that one latch stops them all.
struct ProcessingGuard {
    // Without a catalogue the default readiness check finds no film profiles.
    ProcessingGuard() = default;
    // Shared: a renderer kept until the process exits may still ask it.
    explicit ProcessingGuard(std::shared_ptr<const morvanta::platform::CoreAssetsManager> films)
        : m_films(std::move(films)) {}

    std::atomic<bool> errorReported{false};
    std::atomic<bool> profilesPromptShown{false};
    std::atomic<bool> noGpuMessageShown{false};
    std::atomic<bool> shuttingDown{false};

    // What canProcess asks besides the latched error: a selected GPU device and film profiles.
    // Tests that render without a profile container replace it; empty restores the default.
    void setReadinessCheck(std::function<bool()> check);
    bool hasReadinessCheck() const;
    bool ready() const;
    // As ready, with the catalogue's film profile presence as the caller saw it (a render
    // worker takes it from its request, never from the catalogue the GUI thread reloads).
    bool ready(bool filmProfiles) const;
    // The catalogue it was made over lists film profiles.
    bool hasFilmProfiles() const;

    void setPrompts(ProcessingPrompts prompts);
    ProcessingPrompts prompts() const;
    // Tells the user of each latched error besides the log (the program shows it as a
    // notification); called on the thread that latched it, often a render's. Empty: the log only.
    void setErrorListener(std::function<void(const std::string& text)> listener);
    std::function<void(const std::string& text)> errorListener() const;

private:
    const std::shared_ptr<const morvanta::platform::CoreAssetsManager> m_films;
    mutable std::mutex m_mutex;
    std::function<bool()> m_readiness;
    ProcessingPrompts m_prompts;
    std::function<void(const std::string&)> m_errorListener;
};

// Latches the error; only the call that latches it logs the text and hands it to the listener.
void reportProcessingError(ProcessingGuard& guard, const std::string& text);
void clearProcessingError(ProcessingGuard& guard);
// A device is selected, film profiles are present and no error is latched; shows nothing.
bool canProcess(ProcessingGuard& guard);
// As canProcess, with the film profile presence the caller captured; any thread.
bool canProcess(ProcessingGuard& guard, bool filmProfiles);
// The prompts' error message with this text (nothing when none is set).
void showProcessingMessage(ProcessingGuard& guard, const std::string& text);

inline constexpr const char* kNoGpuMessage =
    "No GPU device selected.\n\nGo to Preferences and select a GPU.\n\nNote: Most powerful GPU "
    "should be selected.\nRestart of Morvanta Desktop may be required.";

// As canProcess, but asks once for what is missing: false while an error is latched; without a
// device, false after the no-GPU message (once per guard); true with film profiles; otherwise
// false after offering the profile update (once, until profilesPromptShown is cleared). A replaced
// readiness check decides alone, with no prompt.
bool ensureProcessingReady(ProcessingGuard& guard);
bool hasGpuDevice();
