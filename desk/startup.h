// The editor program's start-up: plug-in initialisation (settings, film profiles, GPU), the
// services the lower libraries are handed, the readiness check with its prompts, the fonts.
// GUI thread.
#pragma once

struct IccProfileManagerHost;
class UIStateManager;

// The colour profile manager's host: the bundle's ICC folder and the screen of the main window
// `ui` knows, which outlives the host.
IccProfileManagerHost displayProfileHost(UIStateManager& ui);

class EditManager;
class PresetsManager;
class SettingsStore;
struct ProcessingGuard;

namespace morvanta::platform {
class CoreAssetsManager;
}

// Reads every file of `settings` and hands its bounds to the caches, then loads `films`; `guard`
// is no longer shutting down.
void initializeCore(SettingsStore& settings, ProcessingGuard& guard,
                    morvanta::platform::CoreAssetsManager& films);
// "Last Edits" and the visible list of `presets` follow the documents `edits` opens from then on.
void initializeGpu(SettingsStore& settings, EditManager& edits, PresetsManager& presets);
// As initializeCore and initializeGpu; a warm-up that died last time is told through `guard`'s
// prompts.
void initializePlugin(SettingsStore& settings, EditManager& edits, PresetsManager& presets,
                      ProcessingGuard& guard, morvanta::platform::CoreAssetsManager& films);

void loadApplicationFonts();

// The process's end after the event loop, with its exit status; called before the window and
// the application are destroyed. A renderer step, preview or scope build that outlasted
// shut-down's wait still uses them and the device objects: it is joined here, so that their
// destruction never frees anything under it.
int endProgram(int status);
