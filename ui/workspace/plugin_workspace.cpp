/*
 * Assembles the editor's panels and connects them to the stores. The constructor creates the
 * widgets, places them in the base layout's columns and subscribes to the UI state for their
 * visibility; followDocument turns UI state, edit settings and document events into calls on the
 * image view and the scopes. Most of these subscriptions sit in m_subscriptions, which the
 * destructor disposes while the widgets still exist.
 */
#include "ui/workspace/plugin_workspace.h"

#include "app/ui_state_manager.h"
#include "ui/editor_image_view.h"
#include "ui/editor_toolbar.h"
#include "ui/inspector_panel.h"
#include "ui/inspector_utility.h"
#include "ui/panel_resizer.h"
#include "ui/pixel_info_bar.h"
#include "ui/tools/tools_panel.h"
#include "ui/workspace/editor_document_host.h"
#include "ui/workspace/presets_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// m_toolbarHost is built from m_commands, so m_commands has to stay declared before it in the
// class. The inspector and the view get the address of the host behind each reference, not of a
// field in the services struct.
PluginWorkspace::PluginWorkspace(const WorkspaceServices& services, QWidget* parent)
    : BaseLayoutWorkspace(parent)
    , m_ui(services.presets.ui)
    , m_commands(services.presets.commands)
    , m_toolbarHost(services.presets.ui, m_commands) {
    m_toolbar = new EditorToolbar(&m_toolbarHost, this);
    m_presets = new PresetsPanel(services.presets, this);
    m_tools = new ToolsPanel(services.tools, this);
    m_inspector = new InspectorUtility(&services.inspector, &m_toolbarHost, this);
    m_view = new EditorImageView(&services.view, this);

    UIState::Editor::Panels& panels = m_ui.settings().settings().ui.editor.panels;
    // A saved height outside the range is pulled to its nearest end: 300 becomes 200 and 50
    // becomes 117. The saved value itself changes only when a resize finishes.
    m_inspector->setFixedHeight(
        std::clamp(panels.utilityPanelHeight, kInspectorMinHeight, kInspectorMaxHeight));
    m_resizer = new PanelResizer(m_inspector, kInspectorMinHeight, kInspectorMaxHeight, this);
    connect(m_resizer, &PanelResizer::resizeFinished, this, [this](int height) {
        // Stored before publishing, so that the published state already carries the new height.
        m_ui.settings().settings().ui.editor.panels.utilityPanelHeight = height;
        m_ui.publishUiState();
    });

    m_topRow->addWidget(m_toolbar, 0);
    m_leftColumn->addWidget(m_presets, 0);
    m_centreColumn->addWidget(m_view, 0);
    m_centreColumn->addWidget(m_resizer, 0);
    m_centreColumn->addWidget(m_inspector, 0);
    m_rightColumn->addWidget(m_tools, 0);

    for (QWidget* column : {static_cast<QWidget*>(m_presets), static_cast<QWidget*>(m_tools)}) {
        column->setFixedWidth(kSideColumnWidth);
        column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    m_inspector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // All widgets are added with stretch 0, so the size policies share out the centre column: the
    // view expands into the height that the fixed inspector leaves.
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_toolbar->followStores(m_ui, services.updates);
    followDocument(services.presets.document);
    // An empty function name hides the presets column. The resizer goes with the inspector, as it
    // would have nothing to resize without it. The tools column has no switch here.
    m_subscriptions.add(m_ui.uiStateObservable().subscribe([this](const UIState& state) {
        const UIState::Editor::Panels& shown = state.editor.panels;
        m_presets->setVisible(!shown.function.empty());
        m_inspector->setVisible(shown.histogram);
        m_resizer->setVisible(shown.histogram);
    }));
}

// The view and the scopes re-post their reactions to the GUI thread themselves.
void PluginWorkspace::followDocument(const EditorDocumentHost& document) {
    // The lambdas below capture plain pointers to child widgets. They stay valid because the
    // subscriptions are disposed before the children are deleted.
    EditorImageView* view = m_view;
    InspectorPanel* scopes = m_inspector->inspectorPanel();
    m_subscriptions.add(m_ui.uiStateObservable().subscribe([view, scopes](const UIState& state) {
        view->handleUiState(state.editor.zoomModeChanged);
        scopes->handleTrigger();
    }));
    m_subscriptions.add(document.settingsObservable().subscribe([view, scopes](const auto&) {
        view->handleEditSettings();
        scopes->handleTrigger();
    }));
    m_subscriptions.add(m_ui.screenObservable().subscribe(
        [view](const std::string&) { view->handleScreenChanged(); }));
    const std::pair<DocumentEvent, void (EditorImageView::*)()> steps[] = {
        {DocumentEvent::LoadStarted, &EditorImageView::handleLoadStarted},
        {DocumentEvent::SourceReady, &EditorImageView::handleWorkingSourceReady},
        {DocumentEvent::ViewportSource, &EditorImageView::handleViewportSource},
        {DocumentEvent::ViewportRendered, &EditorImageView::handleViewportRendered},
        {DocumentEvent::FullFrameSource, &EditorImageView::handleFullFrameSource},
        {DocumentEvent::FullFrameRendered, &EditorImageView::handleFullFrameRendered},
    };
    // The handler is captured by value, since the table is gone when this method returns while the
    // subscriptions live on.
    for (const auto& [event, handler] : steps) {
        m_subscriptions.add(document.notifications(event).subscribe(
            [view, handler](const int&) { (view->*handler)(); }));
    }
    // SourceReady has a second subscriber besides the view's handler in the table: a new source
    // also triggers the scopes.
    m_subscriptions.add(
        document.notifications(DocumentEvent::SourceReady).subscribe([scopes](const int&) {
            scopes->handleTrigger();
        }));
    // The scopes' render waits for the view's first picture, which would otherwise share the
    // device with it. A file that gives no picture says so where the picture would be, and leaves
    // the scopes nothing to wait for. Both come from the GUI thread: the opening and the edit
    // manager's report of its failure.
    m_subscriptions.add(
        document.notifications(DocumentEvent::LoadStarted).subscribe([view, scopes](const int&) {
            // Clears the message that an earlier failed opening may have left in the view.
            view->setMessage({});
            scopes->waitForView();
        }));
    // Runs for each viewport render, not just for the first one after a load.
    m_subscriptions.add(
        document.notifications(DocumentEvent::ViewportRendered).subscribe([scopes](const int&) {
            scopes->viewShown();
        }));
    m_subscriptions.add(
        document.openFailures().subscribe([view, scopes](const std::string& message) {
            view->setMessage(QString::fromStdString(message));
            scopes->viewShown();
        }));
    // The view probes from its mouse handlers, on the GUI thread: the bar is set directly.
    PixelInfoBar* readout = m_inspector->pixelInfoBar();
    // Kept with the inspector's own subscriptions, since the captured bar belongs to the inspector
    // and not to this class.
    m_inspector->subscriptions().add(
        document.pixelProbes().subscribe([readout](const PixelProbe& probe) {
            readout->setProbe(probe.valid, probe.red, probe.green, probe.blue);
        }));
}

PluginWorkspace::~PluginWorkspace() {
    // Has to happen in the destructor's body: the base class deletes the child widgets afterwards,
    // and a late notification would reach a deleted view.
    m_subscriptions.dispose();
}
