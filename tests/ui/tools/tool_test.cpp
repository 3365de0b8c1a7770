// The tool panel base (folding, its stored state, the on/off fade), in a data root of its own.
#include "app/settings_store.h"
#include "platform/data_paths.h"
#include "tests/ui/test_application.h"
#include "ui/icon_button.h"
#include "ui/tools/tool.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// The data paths are read once, so the root is set before anything else.
QApplication& application() {
    // The random suffix gives each run its own directory, so fold states stored by an earlier or
    // parallel run are not read back.
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("morvanta-tools-" + std::to_string(std::random_device{}()));
    // The lambda runs once, on the first call. Inside it the variable is set before the paths are
    // initialised, and later calls only return the same application.
    static QApplication* app = [] {
        // The final 1 lets this replace a value already present in the environment, which would
        // otherwise send the test's settings to that directory.
        setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
        morvanta::platform::initDataPaths();
        return &testApplication();
    }();
    return *app;
}

// The store the panels of this file keep their fold state in.
SettingsStore& store() {
    // Built on first use rather than at program start. Each test calls `application()` before it
    // makes a panel, so the data paths are set by the time this store exists.
    static SettingsStore kept;
    return kept;
}

// The smallest concrete panel. Its key doubles as its name, under which the fold state is stored,
// so each test uses a different one to keep clear of the others.
struct SampleTool : Tool {
    SampleTool(const char* key, StylingCode styling, bool collapsible)
        : Tool(styling, collapsible, store())
        , key(key) {}
    // Counts calls, so a test can tell that `setup()` builds the controls exactly once. A call
    // from the base constructor could not reach this override.
    void initControls() override { ++inits; }
    std::string toolName() const override { return key; }
    std::string key;
    int inits = 0;
};

// Sends a right-button press with no release, so the press alone must fold the panel. `sendEvent`
// delivers it before returning, and the result can be checked on the next line.
void pressHeader(Tool& tool) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tool.header(), &press);
}

TEST(Tool, FoldsOnAHeaderClickAndRemembersIt) {
    application();
    SampleTool tool("Sample Fold Tool", StylingMiddle, true);
    tool.setup();
    // `isVisible()` is true only when the whole parent chain is shown, so without this the checks
    // on the body would fail even for an open panel.
    tool.show();
    EXPECT_EQ(tool.inits, 1);
    EXPECT_TRUE(tool.body()->isVisible());
    EXPECT_EQ(tool.header()->property("expanded").toString(), "true");
    EXPECT_EQ(tool.property("position").toString(), "middle");
    EXPECT_TRUE(tool.property("utilityToolBody").toBool());

    pressHeader(tool);
    EXPECT_FALSE(tool.body()->isVisible());
    EXPECT_EQ(tool.header()->property("expanded").toString(), "false");
    // A second store that reads the saved settings shows that the fold was written out, not only
    // remembered by the store the panel uses.
    SettingsStore reread;
    reread.loadAll();
    EXPECT_FALSE(reread.isToolOpen("Sample Fold Tool"));

    pressHeader(tool);
    EXPECT_TRUE(tool.body()->isVisible());
    EXPECT_TRUE(store().isToolOpen("Sample Fold Tool"));
}

TEST(Tool, APanelThatDoesNotFoldShowsNoArrowAndIgnoresClicks) {
    application();
    SampleTool tool("Sample Fixed Tool", StylingSingle, false);
    tool.setup();
    tool.show();
    EXPECT_FALSE(tool.header()->arrowLabel()->isVisible());
    pressHeader(tool);
    EXPECT_TRUE(tool.body()->isVisible());
    EXPECT_EQ(tool.header()->property("position").toString(), "single");
    // Of the header's buttons only reset shows unless a panel asks for more.
    EXPECT_TRUE(tool.header()->resetButton()->isVisible());
    // These buttons exist in the header but stay hidden, even though the panel itself is shown.
    for (IconButton* hidden : {tool.header()->lockButton(), tool.header()->cropButton(),
                               tool.header()->rotateButton(), tool.header()->crosshairButton()}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
}

TEST(Tool, SwitchingOffDimsTheBodyOnceAndDisablesIt) {
    application();
    SampleTool tool("Sample Switch Tool", StylingTop, true);
    tool.setup();
    tool.show();
    tool.setToolEnabled(true); // already enabled: no fade
    EXPECT_EQ(tool.body()->graphicsEffect(), nullptr);
    tool.setToolEnabled(false);
    EXPECT_FALSE(tool.body()->isEnabled());
    // Comes while the first fade is still running, which is when a second one could be started by
    // mistake.
    tool.setToolEnabled(false);
    // One running fade (a group holding its animation), not two.
    EXPECT_EQ(tool.findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly).size(), 1);
    // A running event loop is needed for the animation to advance; a plain sleep would leave it
    // where it started. The 400 ms give it time to end, after which the effect must still be there
    // at opacity 0.4.
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(tool.body()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->opacity(), 0.4, 1e-6);
}

TEST(Tool, AnInvalidStylingSetsNoPositionAndHeaderWidgetsGoAfterTheStretch) {
    application();
    // 7 matches none of the named codes this file uses. The property must then be absent
    // altogether, not set to an empty text.
    SampleTool tool("Sample Odd Tool", static_cast<StylingCode>(7), true);
    EXPECT_FALSE(tool.property("position").isValid());
    auto* extra = new QLabel("extra");
    tool.header()->insertHeaderWidget(extra);
    // The header's second layout item is itself a row. Its item 0 is the stretch, so an inserted
    // widget lands at 1 and pushes the crosshair button to 2.
    auto* row = tool.header()->layout()->itemAt(1)->layout();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->itemAt(1)->widget(), extra);
    EXPECT_EQ(row->itemAt(2)->widget(), tool.header()->crosshairButton());
}

} // namespace
