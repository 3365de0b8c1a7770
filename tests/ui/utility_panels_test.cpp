// The pixel readout, the panel resizer and the inspector's mode combo.
#include "app/background_workers.h"
#include "test_application.h"
#include "ui/combo_box.h"
#include "ui/command_binder.h"
#include "ui/icon_button.h"
#include "ui/inspector_panel.h"
#include "ui/inspector_utility.h"
#include "ui/panel_resizer.h"
#include "ui/pixel_info_bar.h"
#include "ui/utility_tool_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// `labOf` is static and needs no application. Results are rounded whole numbers and greys keep a
// and b at 0. Lightness does not rise in step with the channel: 128 is about half of 255 yet gives
// about 53.6, hence 54.
TEST(PixelInfoBar, LabOfDisplayColours) {
    const struct {
        int r, g, b;
        std::array<int, 3> lab;
    } rows[] = {{255, 255, 255, {100, 0, 0}},
                {0, 0, 0, {0, 0, 0}},
                {255, 0, 0, {54, 81, 70}},
                {0, 0, 255, {30, 68, -112}},
                {128, 128, 128, {54, 0, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.r << " " << row.g << " " << row.b);
        EXPECT_EQ(PixelInfoBar::labOf(row.r, row.g, row.b), row.lab);
    }
}

TEST(PixelInfoBar, AnInvalidProbeHidesTheBarAndKeepsItsLabels) {
    testApplication();
    QWidget window;
    // The parent owns the bar. Showing the window would normally show its children too, so the
    // check below means that the bar hides itself until it has a valid probe.
    auto* bar = new PixelInfoBar(&window);
    window.show();
    EXPECT_FALSE(bar->isVisible());
    bar->setProbe(true, 255, 0, 0);
    EXPECT_TRUE(bar->isVisible());
    QStringList texts;
    for (QLabel* label : bar->values()) {
        texts << label->text();
    }
    // Red, green and blue come first, then the Lab values of the same colour, matching the red row
    // of the test above.
    EXPECT_EQ(texts, (QStringList{"255", "0", "0", "54", "81", "70"}));
    // The numbers 1, 2, 3 come with an invalid probe and must not reach the labels, so the first
    // still reads "255" while the bar is hidden.
    bar->setProbe(false, 1, 2, 3);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->values()[0]->text(), "255");
}

// Only the global position changes and the local one stays put, so the resizer has to measure the
// drag in global coordinates. The set of held buttons is empty on release, as in a real event.
void mouse(QWidget* widget, QEvent::Type type, int globalY) {
    const QPointF local(10, 2);
    QMouseEvent event(type, local, QPointF(100, globalY), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST(PanelResizer, DragsTheTargetWithinItsBounds) {
    testApplication();
    QWidget target;
    target.setFixedHeight(150);
    PanelResizer resizer(&target, 117, 200);
    EXPECT_EQ(resizer.height(), 5);
    QSignalSpy finished(&resizer, &PanelResizer::resizeFinished);
    mouse(&resizer, QEvent::MouseButtonPress, 500);
    // The target starts at 150 and the press is at 500, so moving up adds height: 450 gives 200,
    // 400 would give 250 and stops at 200, 540 would give 110 and stops at 117. At 480 the result
    // is 170, counted from the press; counted from the previous move it would be 117 + 60 = 177.
    const std::pair<int, int> moves[] = {{450, 200}, {400, 200}, {540, 117}, {480, 170}};
    for (const auto& [y, height] : moves) {
        SCOPED_TRACE(y);
        mouse(&resizer, QEvent::MouseMove, y);
        EXPECT_EQ(target.height(), height);
    }
    mouse(&resizer, QEvent::MouseButtonRelease, 480);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.last().at(0).toInt(), 170);

    // Moves after the release change nothing; a plain click still reports the height.
    mouse(&resizer, QEvent::MouseMove, 300);
    EXPECT_EQ(target.height(), 170);
    mouse(&resizer, QEvent::MouseButtonPress, 300);
    mouse(&resizer, QEvent::MouseButtonRelease, 300);
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.last().at(0).toInt(), 170);
}

// Answers only for the mode and gives empty results for the rest, which keeps the panel without a
// document or scopes. The mode starts at 1, the index the combo must take over when it is built.
struct ModeHost : InspectorHost {
    int mode = 1;
    int stores = 0;
    bool processingReady() override { return false; }
    bool shuttingDown() override { return false; }
    bool hasDocument() override { return false; }
    std::shared_ptr<const ScopeSource> currentSource() override { return nullptr; }
    std::optional<morvanta::State> editState() override { return std::nullopt; }
    morvanta::State defaultState() override { return {}; }
    UIState uiState() override { return {}; }
    int inspectorMode() override { return mode; }
    // Counting the calls tells a stored choice from a combo that merely moved.
    void storeInspectorMode(int m) override {
        mode = m;
        ++stores;
    }
    RenderSnapshot renderSnapshot() override { return {}; }
    std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat&, const RenderSnapshot&) override {
        return nullptr;
    }
    bool runInBackground(std::function<void()> work) override {
        return BackgroundWorkers::instance().run(std::move(work));
    }
};

// Keeps each button with its command id instead of connecting it, so a test can see what was bound
// without running a command.
struct RecordingBinder : CommandBinder {
    std::vector<std::pair<QAbstractButton*, std::string>> bound;
    void bindControl(QAbstractButton* button, const std::string& id) override {
        bound.emplace_back(button, id);
    }
    void execute(const std::string&) override {}
};

TEST(InspectorUtility, ModeComboAndPanelFollowEachOther) {
    testApplication();
    ModeHost host;
    RecordingBinder binder;
    InspectorUtility utility(&host, &binder);
    ASSERT_EQ(binder.bound.size(), 1u);
    EXPECT_EQ(binder.bound[0].first, utility.header()->closeButton());
    EXPECT_EQ(binder.bound[0].second, "ck.editor.view.SwitchInspector");
    ComboBox* combo = utility.modeComboBox();
    EXPECT_EQ(combo->objectName(), "InspectorModeComboBox");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(utility.inspectorPanel()->property("utilityToolBody").toBool(), true);
    EXPECT_EQ(utility.header()->mainLayout()->itemAt(2)->widget(), utility.pixelInfoBar());

    // `activated` stands for a user's choice, which a change of index from code does not emit. It
    // must store the mode once.
    emit combo->activated(2);
    EXPECT_EQ(host.mode, 2);
    EXPECT_EQ(host.stores, 1);

    // A change made elsewhere moves the combo without storing the mode again.
    QSignalSpy activations(combo, &QComboBox::activated);
    emit utility.inspectorPanel()->modeChanged(0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(host.stores, 1);
    EXPECT_EQ(activations.count(), 0);
}

} // namespace
