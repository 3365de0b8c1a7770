/*
 * Adapts the program's own objects to the host interfaces that the editor window's document, view
 * and inspector parts call. Most calls pass straight on to the edit manager, the settings or the
 * processing guard. The view and the inspector share one CurrentRendererSource, so both read the
 * current document through the same wrapper. DeskWorkspaceServices builds the hosts from the
 * composition root's objects and hands them out as one bundle.
 */
#include "desk/workspace_services.h"

#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/update_check_service.h"
#include "commands/command_manager.h"
#include "desk/composition_root.h"
#include "pipeline/open_failure.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "presets/presets_manager.h"
#include "ui/processor_scope_engine.h"
#include "ui/renderer_view_source.h"

EditManagerDocumentHost::EditManagerDocumentHost(EditManager& edits, ProcessingGuard& guard)
    : m_edits(edits)
    , m_guard(guard) {}

bool EditManagerDocumentHost::hasCurrentContext() const {
    return m_edits.has_current_context();
}

void EditManagerDocumentHost::applyPreset(const morvanta::Preset& preset) {
    m_edits.apply_preset(preset.state);
}

morvanta::rx::Observable<EditSettings> EditManagerDocumentHost::settingsObservable() const {
    return m_edits.settingsObservable();
}

// The switch has no default, which lets a compiler warn when a new event is not handled.
// FullFrameRendered leaves it by break and shares the last return, so every path returns an
// observable.
morvanta::rx::Observable<int> EditManagerDocumentHost::notifications(DocumentEvent event) const {
    switch (event) {
    case DocumentEvent::LoadStarted:
        return m_edits.loadStartedObservable();
    case DocumentEvent::SourceReady:
        return m_edits.sourceReadyObservable();
    case DocumentEvent::ViewportSource:
        return m_edits.viewportSourceReadyObservable();
    case DocumentEvent::ViewportRendered:
        return m_edits.viewportRenderedReadyObservable();
    case DocumentEvent::FullFrameSource:
        return m_edits.fullframeSourceReadyObservable();
    case DocumentEvent::FullFrameRendered:
        break;
    }
    return m_edits.fullframeRenderedReadyObservable();
}

morvanta::rx::Observable<PixelProbe> EditManagerDocumentHost::pixelProbes() const {
    return m_edits.pixelProbeObservable();
}

morvanta::rx::Observable<std::string> EditManagerDocumentHost::openFailures() const {
    return m_edits.openFailedObservable();
}

bool EditManagerDocumentHost::ensureProcessingReady() {
    // The leading :: picks the free function. Without it the name would find this very method,
    // which takes no argument.
    return ::ensureProcessingReady(m_guard);
}

void EditManagerDocumentHost::initPluginEdit(const std::string& path) {
    m_edits.init_plugin_edit(path);
}

void EditManagerDocumentHost::reportOpenFailure(const std::string& path) {
    m_edits.report_open_failure(openFailureMessage(path));
}

CurrentRendererSource::CurrentRendererSource(EditManager& edits)
    : m_edits(edits) {}

CurrentRendererSource::~CurrentRendererSource() = default;

// Gives the same wrapper for as long as the renderer stays the same, and null when there is no
// document or it has no renderer yet. A caller that keeps the result holds on to that wrapper even
// after a later call has replaced it.
std::shared_ptr<RendererViewSource> CurrentRendererSource::current() {
    EditContext* context = m_edits.current_context_opt();
    std::shared_ptr<EditRenderer> renderer = context ? context->renderer : nullptr;
    if (!renderer) {
        // Both go together, so that no wrapper of a closed document is kept here.
        m_renderer.reset();
        m_source.reset();
        return nullptr;
    }
    // The weak pointer is locked rather than a raw address compared: once the old renderer is
    // gone, lock() gives null, which differs from the live one even if that was allocated at the
    // same address.
    if (!m_source || m_renderer.lock() != renderer) {
        // The edit manager's renderers are always the pipeline's.
        auto pipeline = std::dynamic_pointer_cast<Renderer>(renderer);
        if (!pipeline) {
            // m_renderer stays as it was, but the empty m_source alone makes the next call try the
            // cast again.
            m_source.reset();
            return nullptr;
        }
        m_renderer = renderer;
        m_source = std::make_shared<RendererViewSource>(std::move(pipeline));
    }
    return m_source;
}

EditManagerViewHost::EditManagerViewHost(CurrentRendererSource& source, EditManager& edits,
                                         UIStateManager& ui)
    : m_source(source)
    , m_edits(edits)
    , m_ui(ui) {}

EditorViewRenderer* EditManagerViewHost::currentRenderer() {
    // Replaces the wrapper kept for the caller, so a pointer from an earlier call may dangle once
    // the renderer has changed. Fetch it anew for each use instead of storing it.
    m_current = m_source.current();
    return m_current.get();
}

UIState EditManagerViewHost::uiState() const {
    return m_ui.settings().settings().ui;
}

void EditManagerViewHost::publishZoomMode(int mode) {
    UIState::Editor& editor = m_ui.settings().settings().ui.editor;
    // Both fields are written before publishing, as publishUiState() takes no argument and the new
    // mode has to stand in the settings by then.
    editor.zoomMode = mode;
    editor.zoomModeChanged = true;
    m_ui.publishUiState();
}

void EditManagerViewHost::publishProbe(const ViewProbe& probe) {
    m_edits.emitPixelProbe({probe.valid, probe.red, probe.green, probe.blue});
}

EditManagerInspectorHost::EditManagerInspectorHost(
    CurrentRendererSource& source, EditManager& edits, UIStateManager& ui,
    IccProfileManager& profiles, ProcessingGuard& guard,
    const morvanta::platform::CoreAssetsManager& films)
    : m_source(source)
    , m_edits(edits)
    , m_ui(ui)
    , m_profiles(profiles)
    , m_guard(guard)
    , m_films(films) {}

bool EditManagerInspectorHost::processingReady() {
    return canProcess(m_guard);
}

bool EditManagerInspectorHost::shuttingDown() {
    return m_guard.shuttingDown;
}

bool EditManagerInspectorHost::hasDocument() {
    return m_edits.has_current_context();
}

std::shared_ptr<const ScopeSource> EditManagerInspectorHost::currentSource() {
    // The scopes get the wrapper the view uses, seen as const.
    return m_source.current();
}

std::optional<morvanta::State> EditManagerInspectorHost::editState() {
    // The state is copied out, so the caller's value does not follow later edits. Without current
    // settings the result is empty, which is distinct from a default state.
    if (const EditSettings* settings = m_edits.current_edit_settings()) {
        return settings->state;
    }
    return std::nullopt;
}

morvanta::State EditManagerInspectorHost::defaultState() {
    // Built anew on each call from the film catalogue, so it owes nothing to the open document.
    morvanta::State state;
    morvanta::make_default_state(state, m_films);
    return state;
}

UIState EditManagerInspectorHost::uiState() {
    return m_ui.settings().settings().ui;
}

int EditManagerInspectorHost::inspectorMode() {
    // The mode lives in the system setting showWaveform, which storeInspectorMode() writes; the
    // two must keep to the same field.
    return m_ui.settings().settings().system.showWaveform;
}

void EditManagerInspectorHost::storeInspectorMode(int mode) {
    m_ui.settings().settings().system.showWaveform = mode;
    // Saved at once rather than left to the end of the program.
    m_ui.settings().saveSettings();
}

RenderSnapshot EditManagerInspectorHost::renderSnapshot() {
    // Captured anew at each call, so settings changed between two builds show up in the second.
    return captureRenderSnapshot(m_profiles, m_ui, m_films);
}

std::unique_ptr<ScopeEngine> EditManagerInspectorHost::makeEngine(const cv::Mat& rgba,
                                                                  const RenderSnapshot& snapshot) {
    return std::make_unique<ProcessorScopeEngine>(rgba, snapshot, m_guard);
}

bool EditManagerInspectorHost::runInBackground(std::function<void()> work) {
    // The pool's answer is passed back, so the caller can tell whether the work was taken.
    return BackgroundWorkers::instance().run(std::move(work));
}

// Members are initialised in the order the class declares them, not in the order of this list.
// m_source has to stay declared after m_edits and before m_view and m_inspector, which are handed
// references to it.
DeskWorkspaceServices::DeskWorkspaceServices(CompositionRoot& root)
    : m_ui(root.uiState())
    , m_edits(root.editManager())
    , m_presets(root.presets())
    , m_previews(root.previews())
    , m_updates(root.updates())
    , m_commands(root.commandRegistry())
    , m_profiles(root.iccProfiles())
    , m_guard(root.processingGuard())
    , m_films(root.catalogue())
    , m_source(m_edits)
    , m_document(m_edits, m_guard)
    , m_view(m_source, m_edits, m_ui)
    , m_inspector(m_source, m_edits, m_ui, m_profiles, m_guard, m_films) {}

DeskWorkspaceServices::~DeskWorkspaceServices() = default;

WorkspaceServices DeskWorkspaceServices::services() {
    // The braces are matched by position, so their order has to follow the fields of
    // WorkspaceServices.
    return {{m_ui, m_presets, m_commands, m_films, m_document, m_previews},
            m_view,
            m_inspector,
            m_updates,
            {m_edits, m_ui, m_films, m_profiles}};
}
