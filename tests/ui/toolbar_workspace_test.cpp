// The editor toolbar (bindings, the UI-state mirror, the update hint, the help menu) and the
// workspace skeleton.
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/update_check_service.h"
#include "test_application.h"
#include "ui/base_layout_workspace.h"
#include "ui/editor_toolbar.h"
#include "ui/icon_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The UI state with the fields the toolbar reads.
UIState uiState(bool preview, bool compare, int zoomMode, bool function, bool tools, bool inspector,
                int editorMode, bool clipping) {
    UIState state;
    state.editor.preview = preview;
    state.editor.compareOriginal = compare;
    state.editor.zoomMode = zoomMode;
    state.editor.panels.function = function ? "Function Presets" : "";
    state.editor.panels.tools = tools ? "Tools" : "";
    state.editor.panels.histogram = inspector;
    // The field is eight bits wide, so the cast makes the narrowing explicit; the tests pass 0 for
    // no editor mode and 2 for an active one.
    state.editor.editorMode = static_cast<std::int8_t>(editorMode);
    state.settings.clipping = clipping;
    return state;
}

// Keeps what the toolbar asks for, in call order, and carries nothing out, so no state flows back
// to the buttons through it. Each test declares it before the toolbar, which holds a pointer to it
// and is therefore destroyed first.
struct RecordingToolbarHost : ToolbarHost {
    std::vector<std::string> bound;
    std::vector<std::string> executed;
    std::vector<bool> previews;
    std::vector<int> zoomModes;
    // The button itself is dropped: the recorded list proves the ids and their order, not which
    // button received which id.
    void bindControl(QAbstractButton*, const std::string& id) override { bound.push_back(id); }
    void execute(const std::string& id) override { executed.push_back(id); }
    void publishPreview(bool preview) override { previews.push_back(preview); }
    void publishZoomMode(int mode) override { zoomModes.push_back(mode); }
};

// The toolbar binds while it is being constructed, since nothing else is called before the list is
// compared. Comparing whole vectors makes an added, missing or moved id fail.
TEST(EditorToolbar, BindsItsButtonsInOrder) {
    testApplication();
    RecordingToolbarHost host;
    EditorToolbar toolbar(&host);
    EXPECT_EQ(
        host.bound,
        (std::vector<std::string>{
            "ck.editor.view.FunctionPanel", "ck.editor.view.ToolsPanel", "ck.global.ShowSettings",
            "ck.editor.view.FixedZoom", "ck.editor.view.ShowPreview", "ck.editor.edit.Undo",
            "ck.editor.edit.Redo", "ck.editor.edit.ResetAll", "ck.editor.edit.RestoreLastSession",
            "ck.editor.view.SwitchInspector", "ck.editor.view.SwitchClipping",
            "ck.editor.CancelPluginEdits", "ck.editor.ApplyPluginEdits"}));
    EXPECT_EQ(toolbar.height(), 60);
    EXPECT_EQ(toolbar.property("class").toString(), "toolbarPanel");
    EXPECT_EQ(toolbar.applyButton()->objectName(), "ApplyEditsButton");
    EXPECT_EQ(toolbar.previewButton()->property("iconId").toString(), "previewButton");
}

// One toolbar takes the rows one after another, so each mirror must also undo what the previous
// row left. The preview button is checked for preview without compare: "Space held" has both set
// and expects it unchecked. Clipping is enabled when that button is checked and the editor mode is
// 0, and is checked when the clipping setting is on as well.
TEST(EditorToolbar, MirrorsTheUiState) {
    testApplication();
    RecordingToolbarHost host;
    EditorToolbar toolbar(&host);
    const struct {
        const char* what;
        UIState state;
        bool preview;
        bool zoom;
        bool clippingEnabled;
        bool clippingChecked;
    } rows[] = {
        {"start", uiState(true, false, 1, true, true, false, 0, true), true, true, true, true},
        {"Space held", uiState(true, true, 1, true, true, false, 0, true), false, true, false,
         false},
        {"original shown", uiState(false, false, 1, true, true, false, 0, true), false, true, false,
         false},
        {"custom zoom", uiState(true, false, 3, true, true, false, 0, false), true, false, true,
         false},
        {"an editor mode", uiState(true, false, 1, true, true, false, 2, true), true, true, false,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        toolbar.mirrorUiState(row.state);
        EXPECT_EQ(toolbar.previewButton()->isChecked(), row.preview);
        EXPECT_EQ(toolbar.zoomButton()->isChecked(), row.zoom);
        EXPECT_EQ(toolbar.clippingButton()->isEnabled(), row.clippingEnabled);
        EXPECT_EQ(toolbar.clippingButton()->isChecked(), row.clippingChecked);
    }
    // In the rows above the function and tools flags are equal; here they differ, so a mirror that
    // swapped the two panel buttons would fail.
    toolbar.mirrorUiState(uiState(true, false, 1, false, true, true, 0, false));
    EXPECT_FALSE(toolbar.leftPanelButton()->isChecked());
    EXPECT_TRUE(toolbar.toolsPanelButton()->isChecked());
    EXPECT_TRUE(toolbar.inspectorButton()->isChecked());
}

// The host does not answer, so the second zoom click depends on the button's own toggled state:
// checked to unchecked publishes 2, back to checked publishes 1. The exact lists also show that
// mirrorUiState() itself publishes nothing.
TEST(EditorToolbar, ClicksPublishAndTheHintFollowsItsSignal) {
    testApplication();
    RecordingToolbarHost host;
    EditorToolbar toolbar(&host);
    toolbar.mirrorUiState(UIState{});
    toolbar.zoomButton()->click(); // checked -> unchecked: one to one
    toolbar.zoomButton()->click();
    toolbar.previewButton()->click();
    EXPECT_EQ(host.zoomModes, (std::vector<int>{2, 1}));
    EXPECT_EQ(host.previews, std::vector<bool>{false});
    // True comes first and false second, so the hint has to be taken away again and not merely
    // set.
    for (const bool available : {true, false}) {
        toolbar.handleUpdateStateChanged(available);
        EXPECT_EQ(toolbar.preferencesButton()->property("updateAvailable").toBool(), available);
    }
}

// Must be called before the click that opens the menu: the click returns after the menu has
// closed, so the keys have to arrive from a timer running inside it. The keys are captured by
// value because the lambda outlives this call, and the toolbar as context cancels the timer if it
// is destroyed first.
void pressOnMenu(EditorToolbar& toolbar, std::vector<int> keys) {
    QTimer::singleShot(50, &toolbar, [&toolbar, keys] {
        for (const int key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // sendEvent() delivers synchronously, which is why an event on the stack is enough
            // here.
            QCoreApplication::sendEvent(toolbar.helpMenu(), &press);
        }
    });
}

TEST(EditorToolbar, HelpMenuExecutesOnlyWhatIsChosen) {
    testApplication();
    RecordingToolbarHost host;
    EditorToolbar toolbar(&host);
    toolbar.show();
    pressOnMenu(toolbar, {Qt::Key_Escape});
    toolbar.helpButton()->click();
    EXPECT_TRUE(host.executed.empty());
    // This round has to add exactly one command; the list is not cleared in between, so a command
    // from the escaped menu would show up here too.
    pressOnMenu(toolbar, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    toolbar.helpButton()->click();
    EXPECT_EQ(host.executed, std::vector<std::string>{"ck.global.ShowQuickGuide"});
}

// The toolbar is given the recording host, not the publisher, so the button changes below can
// reach it only through the stores it follows. The stores are declared first and so outlive the
// toolbar.
TEST(EditorToolbar, FollowsTheStoresItIsGiven) {
    testApplication();
    SettingsStore store;
    UIStateManager ui(store);
    UpdateCheckService updates(store, {});
    RecordingToolbarHost host;
    StoreToolbarHost publisher(ui, host);
    EditorToolbar toolbar(&host);
    toolbar.followStores(ui, updates);
    // A plain assignment to the setting; the explicit publishUiState() after it is what announces
    // the change. The publisher calls further down need no such extra step.
    store.settings().ui.editor.zoomMode = 3;
    ui.publishUiState();
    EXPECT_FALSE(toolbar.zoomButton()->isChecked());
    publisher.publishZoomMode(1);
    EXPECT_TRUE(toolbar.zoomButton()->isChecked());
    publisher.publishPreview(false);
    EXPECT_FALSE(toolbar.previewButton()->isChecked());
    EXPECT_FALSE(store.settings().ui.editor.preview);
    // Qt signals are public members, so the test can raise this one itself and needs no real
    // update check.
    emit updates.updateStateChanged(true);
    EXPECT_TRUE(toolbar.preferencesButton()->property("updateAvailable").toBool());
}

TEST(BaseLayoutWorkspace, SkeletonMarginsAndSpacing) {
    testApplication();
    BaseLayoutWorkspace workspace;
    const auto margins = [](QLayout* layout) { return layout->contentsMargins(); };
    EXPECT_EQ(workspace.layout()->spacing(), 6);
    // QMargins takes left, top, right, bottom: the centre column keeps 6 below itself, while the
    // body row keeps 6 at its left and right.
    EXPECT_EQ(margins(workspace.centreColumn()), QMargins(0, 0, 0, 6));
    EXPECT_EQ(workspace.centreColumn()->spacing(), 0);
    // The cast gives null when the second item is not a horizontal layout; the assertion then ends
    // the test before the pointer is used.
    auto* body = qobject_cast<QHBoxLayout*>(workspace.layout()->itemAt(1)->layout());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(margins(body), QMargins(6, 0, 6, 0));
    EXPECT_EQ(body->itemAt(0)->layout(), workspace.leftColumn());
    EXPECT_EQ(body->itemAt(1)->layout(), workspace.centreColumn());
    EXPECT_EQ(body->itemAt(2)->layout(), workspace.rightColumn());
    EXPECT_EQ(workspace.layout()->itemAt(0)->layout(), workspace.topRow());
}

} // namespace
