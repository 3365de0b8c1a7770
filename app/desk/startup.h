// The editor program's start-up: plug-in initialisation (settings, film profiles, GPU), the
// services the lower libraries are handed, the readiness check with its prompts, the fonts.
// GUI thread.
#pragma once

#include <functional>
#include <string>

// The modal prompts of start-up; tests answer them instead of a person.
struct StartupPrompts {
    // An error message dialog with this text.
    std::function<void(const std::string& text)> showError;
    // True when the user chose to update the film profiles now.
    std::function<bool()> askFilmProfilesUpdate;
};
// Empty members restore the dialogs.
void setStartupPrompts(StartupPrompts prompts);
StartupPrompts startupPrompts();

inline constexpr const char* kNoGpuMessage =
    "No GPU device selected.\n\nGo to Preferences and select a GPU.\n\nNote: Most powerful GPU "
    "should be selected.\nRestart of Morvanta Desktop may be required.";

// Hands the lower libraries what they ask of the program: the log, the device manager's host
// and build waiter, the colour profile folder and screens, the package reader, the renderer
// factory and handler of the edit manager, the command host. Once, before initializePlugin.
void installApplicationServices();

void initializeCore();
void initializeGpu();
void initializePlugin();

// ensureProcessingReady (app/processing_guard.h) shows, in this program, the no-GPU message once
// per process and asks for a profile update once per prompt cycle.
void resetProfilesPrompt();

void loadApplicationFonts();
