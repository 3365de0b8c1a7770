// The editor window's content: the toolbar across the top, the presets on the left, the image
// view above the resizable inspector strip in the centre and the tool panels on the right. The
// columns follow the UI state's panel switches. GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "ui/base_layout_workspace.h"
#include "ui/editor_toolbar.h"
#include "ui/tools/tool_services.h"
#include "ui/workspace/command_manager_binder.h"
#include "ui/workspace/presets_panel_services.h"

class EditorImageView;
class EditorViewHost;
class InspectorHost;
class InspectorUtility;
class PanelResizer;
class PresetsPanel;
class ToolsPanel;
class UpdateCheckService;

struct WorkspaceServices {
    PresetsPanelServices presets;
    EditorViewHost& view;
    InspectorHost& inspector;
    // The update hint follows it.
    UpdateCheckService& updates;
    // The tools column edits the document through them.
    ToolServices tools;
};

class PluginWorkspace : public BaseLayoutWorkspace {
    Q_OBJECT

public:
    static constexpr int kInspectorMinHeight = 117;
    static constexpr int kInspectorMaxHeight = 200;
    static constexpr int kSideColumnWidth = 250;

    PluginWorkspace(const WorkspaceServices& services, QWidget* parent = nullptr);
    ~PluginWorkspace() override;

    EditorToolbar* toolbar() const { return m_toolbar; }
    PresetsPanel* presetsPanel() const { return m_presets; }
    ToolsPanel* toolsPanel() const { return m_tools; }
    InspectorUtility* inspector() const { return m_inspector; }
    EditorImageView* imageView() const { return m_view; }
    PanelResizer* resizer() const { return m_resizer; }

private:
    // The image view's and the scopes' store reactions.
    void followDocument(const EditorDocumentHost& document);

    UIStateManager& m_ui;
    CommandManagerBinder m_commands;
    StoreToolbarHost m_toolbarHost;
    morvanta::rx::CompositeDisposable m_subscriptions;
    EditorToolbar* m_toolbar = nullptr;
    PresetsPanel* m_presets = nullptr;
    ToolsPanel* m_tools = nullptr;
    InspectorUtility* m_inspector = nullptr;
    EditorImageView* m_view = nullptr;
    PanelResizer* m_resizer = nullptr;
};
