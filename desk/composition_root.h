// The program's composition root: the one place that makes the services the libraries below the
// program are handed, and hands them over. GUI thread; made once, by the application, after the
// settings are read and before the plug-in initialises.
#pragma once

#include <memory>

class AppCommandHost;
class AppDeviceManagerHost;
class EditManager;
class EditManagerHost;
class EditManagerRendererHandler;
class GpuCompileWaiter;
class IccProfileManager;
class PresetPreviewRenderer;
class PresetsManager;
struct ProcessingGuard;
class SettingsStore;
class UIStateManager;
class UndoHistory;
class UpdateCheckService;

namespace commands {
class CommandManager;
}

namespace morvanta {
class CoreAssetsPresetCatalog;
}

namespace morvanta::platform {
class CoreAssetsManager;
}

class CompositionRoot {
public:
    // Connects, in this order: the effect presets' folder beside the program, the records to the
    // film resources (nothing but this connects them), the log, the film profile catalogue of the
    // editor's container (loaded at start-up) that the guard, renders, previews, presets and
    // warm-up read, the device manager's host and build waiter and its warm-up, the colour
    // profiles over their folder and screens (and the UI state store's reload of the display
    // profiles), the toast presenter;
    // then makes the undo history as the settings have it, the edit manager, the presets and their
    // previews over its document, the pipeline's host for it (its renderers handed their news'
    // handler), the update check and the command registry over its host, and gives the processing
    // guard, made first and handed to all of them, its prompts and render error listener. `ui` and
    // its settings store, read already, are what every service is handed; they outlive the root.
    explicit CompositionRoot(UIStateManager& ui);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // The program's colour profiles, its one edit manager with its undo history, presets with
    // their preview renderer, update check and command registry, for the application, the
    // windows and start-up, which are handed them; with the UI state hub it was handed and that
    // hub's settings store.
    UIStateManager& uiState();
    SettingsStore& settings();
    // The one guard every render, preview and scope build of the program latches and watches.
    ProcessingGuard& processingGuard();
    // The one film profile catalogue every service of the program reads; start-up loads it.
    morvanta::platform::CoreAssetsManager& catalogue();
    IccProfileManager& iccProfiles();
    EditManager& editManager();
    UndoHistory& undoHistory();
    PresetsManager& presets();
    PresetPreviewRenderer& previews();
    UpdateCheckService& updates();
    commands::CommandManager& commandRegistry();

private:
    UIStateManager& m_ui;
    // Shared, not owned alone: a renderer or the device manager's warm-up kept until the process
    // exits still reads it.
    std::shared_ptr<morvanta::platform::CoreAssetsManager> m_films;
    // Shared, not owned alone: a renderer kept until the process exits still latches it.
    std::shared_ptr<ProcessingGuard> m_guard;
    // The device manager keeps shared references; the host is taken back when the root goes,
    // as it reads the store the root was handed.
    std::shared_ptr<AppDeviceManagerHost> m_deviceHost;
    std::shared_ptr<GpuCompileWaiter> m_buildWaiter;
    // Made first and gone last: renderers and previews hold its profiles until they end.
    std::unique_ptr<IccProfileManager> m_profiles;
    std::unique_ptr<morvanta::CoreAssetsPresetCatalog> m_presetCatalog;
    // Made after the edit manager, whose document they read; they go last, as nothing they hold
    // is used once the window has gone.
    std::unique_ptr<PresetsManager> m_presets;
    std::unique_ptr<PresetPreviewRenderer> m_previews;
    std::unique_ptr<UndoHistory> m_history;
    std::unique_ptr<EditManager> m_edits;
    std::shared_ptr<EditManagerRendererHandler> m_rendererHandler;
    std::shared_ptr<EditManagerHost> m_editHost;
    std::unique_ptr<UpdateCheckService> m_updates;
    std::shared_ptr<AppCommandHost> m_commandHost;
    std::unique_ptr<commands::CommandManager> m_commands;
};
