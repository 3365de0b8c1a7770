// A real edit manager with an image open, whose renderer records what it is asked to draw, and
// the tools column over it: what every panel test starts from.
#pragma once

#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "tests/app/temp_data_root.h"
#include "tests/pipeline/test_icc_profiles.h"
#include "tests/ui/test_application.h"
#include "ui/slider.h"
#include "ui/slider_text_input.h"
#include "ui/tools/tool.h"
#include "ui/tools/tools_panel.h"

#include <QMouseEvent>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvanta::test {

using namespace std::chrono_literals;

// Builds the editor's parts around a fake renderer and a hand-moved clock, and gives tests ways to
// act on the panels and read the result. The edit manager gets its renderer from the host, which
// keeps a shared pointer to it, so a test can read the states sent for drawing. A subscription
// gathers the emitted settings beside them. Tests open the picture first, since the stored edit
// and the renderer exist only from then on, and move the clock themselves between changes.
class DrawingRenderer final : public EditRenderer {
public:
    void fireLoad(const EditSettings&) override {}
    void fireRawProcess(const EditSettings&) override {}
    void fireCrop(CropSettings) override {}
    void fireRasterSource(const std::string&) override {}
    void fireRenderState(const State& state) override { drawn.push_back(state); }
    void storeEdit(const CropSettings&, const State&) override {}
    EditSettings getEditSettings() const override { return {}; }
    QSize workingSourceSize() const override { return sourceSize; }
    void stop() override {}
    bool waitIdle(std::chrono::steady_clock::time_point) override { return true; }

    std::vector<State> drawn;
    QSize sourceSize{64, 48};
};

class Host final : public EditManagerHost {
public:
    std::shared_ptr<EditRenderer> createRenderer(const std::string&, const EditSettings&,
                                                 bool) override {
        // Replaces the renderer kept before, so a pointer or reference into the old one's list
        // must be fetched again after another open.
        renderer = std::make_shared<DrawingRenderer>();
        return renderer;
    }
    std::optional<State> loadLastState() override { return std::nullopt; }
    bool sendThumbnailSource(EditRenderer&) override { return false; }

    std::shared_ptr<DrawingRenderer> renderer;
};

inline void mouse(QWidget* widget, QEvent::Type type, int x, quint64 timestamp) {
    // On a release the button is no longer held, so the held set is empty there; presses and moves
    // carry the left button.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(x, 5), widget->mapToGlobal(QPointF(x, 5)), Qt::LeftButton, held,
                      Qt::NoModifier);
    // The caller sets the time, which lets a test keep two presses from counting as a double
    // press.
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &event);
}

inline QList<SliderTextInput*> slidersOf(QWidget* panel) {
    // Searches all levels below the panel. Tests pick sliders by their index in this list, so
    // adding or reordering a panel's sliders shifts those indexes.
    return panel->findChildren<SliderTextInput*>();
}

inline std::vector<float> valuesOf(QWidget* panel) {
    std::vector<float> values;
    for (SliderTextInput* slider : slidersOf(panel)) {
        values.push_back(slider->value());
    }
    return values;
}

class Panels : public TempDataRoot {
protected:
    void SetUp() override {
        TempDataRoot::SetUp();
        testApplication();
        m_store = std::make_unique<SettingsStore>();
        m_store->loadAll();
        m_ui = std::make_unique<UIStateManager>(*m_store);
        // The history asks this lambda for the time, so m_now alone decides how far apart two
        // changes lie.
        m_history = std::make_unique<UndoHistory>([this] { return m_now; });
        m_now += 10s;
        m_host = std::make_shared<Host>();
        m_films = std::make_unique<morvanta::platform::CoreAssetsManager>(
            morvanta::platform::userContainerId);
        m_edits = std::make_unique<EditManager>(*m_ui, *m_history, m_host, m_guard, *m_films);
        m_subscriptions.add(m_edits->settingsObservable().subscribe(
            [this](const EditSettings& settings) { m_emitted.push_back(settings); }));
    }
    void TearDown() override {
        // Users go before what they use: the column refers to the managers, and the UI state
        // manager was built on the store.
        m_column.reset();
        m_subscriptions.dispose();
        m_edits.reset();
        m_films.reset();
        m_ui.reset();
        m_store.reset();
        TempDataRoot::TearDown();
    }

    virtual ToolServices services() {
        return {*m_edits, *m_ui, *m_films, morvanta::test::testIccProfiles()};
    }
    ToolsPanel& column() {
        if (!m_column) {
            // Made on first use from services(), so a derived fixture can finish its setup first.
            // The fixed size gives the sliders a known width, and showing it lets visibility be
            // tested.
            m_column = std::make_unique<ToolsPanel>(services());
            m_column->resize(250, 800);
            m_column->show();
        }
        return *m_column;
    }
    template <class Panel>
    Panel& panel() {
        for (Tool* tool : column().panels()) {
            if (auto* found = dynamic_cast<Panel*>(tool)) {
                return *found;
            }
        }
        throw std::logic_error("no such panel in the column");
    }
    // Opens the picture, so that every panel shows the opened edit, and forgets the opening.
    void open() {
        // The column must exist before the picture opens, or its panels would miss the settings
        // sent on opening.
        column();
        m_edits->init_plugin_edit((m_root / "small.png").string());
        // A failure here leaves only open(); the calling test runs on.
        ASSERT_TRUE(m_edits->has_current_context());
        m_emitted.clear();
        m_host->renderer->drawn.clear();
    }
    // The next run: the column goes, the settings files are read again, a new column is made.
    ToolsPanel& restart() {
        m_column.reset();
        m_edits.reset();
        m_ui.reset();
        m_store = std::make_unique<SettingsStore>();
        m_store->loadAll();
        m_ui = std::make_unique<UIStateManager>(*m_store);
        // The subscription made in SetUp belonged to the old manager, so m_emitted gathers nothing
        // from this one.
        m_edits = std::make_unique<EditManager>(*m_ui, *m_history, m_host, m_guard, *m_films);
        return column();
    }
    // A press on the header, which folds or unfolds the panel.
    static void clickHeader(Tool& tool) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tool.header(), &press);
    }
    // A live reference: writing through it changes the edit without telling the panels.
    State& stored() { return m_edits->current_context().settings.state; }
    // A change made elsewhere (a command, a preset), which every panel refreshes from.
    void changeElsewhere(const std::function<void(State&)>& change) {
        State state = stored();
        change(state);
        m_now += 2s;
        m_edits->set_State(state, true, false);
    }

    std::chrono::steady_clock::time_point m_now{};
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<UIStateManager> m_ui;
    std::unique_ptr<UndoHistory> m_history;
    std::shared_ptr<Host> m_host;
    ProcessingGuard m_guard;
    // The editor's catalogue over the test's data root, which lists no film.
    std::unique_ptr<morvanta::platform::CoreAssetsManager> m_films;
    std::unique_ptr<EditManager> m_edits;
    std::unique_ptr<ToolsPanel> m_column;
    morvanta::rx::CompositeDisposable m_subscriptions;
    std::vector<EditSettings> m_emitted;
};

} // namespace morvanta::test
