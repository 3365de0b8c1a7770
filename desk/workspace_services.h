// The editor window's hosts over the program's own objects: the edit manager and its renderer,
// the UI state store and its settings, the processing flags, the background workers and the
// film engine. One set lives as long as the window. GUI thread, except where a host says.
#pragma once

#include "ui/editor_view_renderer.h"
#include "ui/scope_engine.h"
#include "ui/workspace/editor_document_host.h"
#include "ui/workspace/plugin_workspace.h"

#include <memory>

class EditManager;
class CompositionRoot;
class EditRenderer;
class IccProfileManager;
class PresetPreviewRenderer;
class PresetsManager;
struct ProcessingGuard;
class RendererViewSource;
class UIStateManager;
class UpdateCheckService;

namespace morvanta::platform {
class CoreAssetsManager;
}

namespace commands {
class CommandManager;
}

class EditManagerDocumentHost final : public EditorDocumentHost {
public:
    EditManagerDocumentHost(EditManager& edits, ProcessingGuard& guard);

    bool hasCurrentContext() const override;
    void applyPreset(const morvanta::Preset& preset) override;
    morvanta::rx::Observable<EditSettings> settingsObservable() const override;
    morvanta::rx::Observable<int> notifications(DocumentEvent event) const override;
    morvanta::rx::Observable<PixelProbe> pixelProbes() const override;
    morvanta::rx::Observable<std::string> openFailures() const override;
    bool ensureProcessingReady() override;
    void initPluginEdit(const std::string& path) override;
    void reportOpenFailure(const std::string& path) override;

private:
    EditManager& m_edits;
    ProcessingGuard& m_guard;
};

// The current document's renderer as the view and the scopes read it; the wrapper is made again
// only when the edit manager's renderer changes.
class CurrentRendererSource {
public:
    explicit CurrentRendererSource(EditManager& edits);
    ~CurrentRendererSource();

    std::shared_ptr<RendererViewSource> current();

private:
    EditManager& m_edits;
    std::weak_ptr<EditRenderer> m_renderer;
    std::shared_ptr<RendererViewSource> m_source;
};

class EditManagerViewHost final : public EditorViewHost {
public:
    EditManagerViewHost(CurrentRendererSource& source, EditManager& edits, UIStateManager& ui);

    EditorViewRenderer* currentRenderer() override;
    UIState uiState() const override;
    void publishZoomMode(int mode) override;
    void publishProbe(const ViewProbe& probe) override;

private:
    CurrentRendererSource& m_source;
    EditManager& m_edits;
    UIStateManager& m_ui;
    // Kept so that the pointer handed out stays valid until the next call.
    std::shared_ptr<RendererViewSource> m_current;
};

class EditManagerInspectorHost final : public InspectorHost {
public:
    EditManagerInspectorHost(CurrentRendererSource& source, EditManager& edits, UIStateManager& ui,
                             IccProfileManager& profiles, ProcessingGuard& guard,
                             const morvanta::platform::CoreAssetsManager& films);

    bool processingReady() override;
    bool shuttingDown() override;
    bool hasDocument() override;
    std::shared_ptr<const ScopeSource> currentSource() override;
    std::optional<morvanta::State> editState() override;
    morvanta::State defaultState() override;
    UIState uiState() override;
    int inspectorMode() override;
    void storeInspectorMode(int mode) override;
    // Build thread.
    RenderSnapshot renderSnapshot() override;
    std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat& rgba,
                                            const RenderSnapshot& snapshot) override;
    bool runInBackground(std::function<void()> work) override;

private:
    CurrentRendererSource& m_source;
    EditManager& m_edits;
    UIStateManager& m_ui;
    IccProfileManager& m_profiles;
    ProcessingGuard& m_guard;
    const morvanta::platform::CoreAssetsManager& m_films;
};

// The program's set, over the UI state hub the composition root was handed and the edit manager,
// the preset previews, the update check and the command registry it made.
class DeskWorkspaceServices {
public:
    explicit DeskWorkspaceServices(CompositionRoot& root);
    ~DeskWorkspaceServices();

    WorkspaceServices services();

private:
    UIStateManager& m_ui;
    EditManager& m_edits;
    PresetsManager& m_presets;
    PresetPreviewRenderer& m_previews;
    UpdateCheckService& m_updates;
    commands::CommandManager& m_commands;
    IccProfileManager& m_profiles;
    ProcessingGuard& m_guard;
    morvanta::platform::CoreAssetsManager& m_films;
    CurrentRendererSource m_source;
    EditManagerDocumentHost m_document;
    EditManagerViewHost m_view;
    EditManagerInspectorHost m_inspector;
};
