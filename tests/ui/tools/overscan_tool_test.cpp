// The overscan panel in the tools column over a real edit manager: switching on is refused for a
// picture the device's textures cannot hold, the shape list follows the chosen gate (a shape it
// lacks becomes its first), reset keeps the switch and the lock, and its fold state is its own.
#include "core/states/hash.h"
#include "film/resources/gate_repo.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/base_dialog.h"
#include "ui/combo_box.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/named_combo_box.h"
#include "ui/tools/expand_tool.h"
#include "ui/tools/overscan_tool.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::State;
using morvanta::test::Panels;
using morvanta::test::slidersOf;

// The role picks what is read from each entry: Qt::DisplayRole gives the names shown, Qt::UserRole
// the ids behind them. An entry without data for the role gives an empty string.
std::vector<std::string> itemsOf(NamedComboBox* combo, int role) {
    std::vector<std::string> items;
    for (int i = 0; i < combo->comboBox()->count(); ++i) {
        items.push_back(combo->comboBox()->itemData(i, role).toString().toStdString());
    }
    return items;
}

std::string currentText(NamedComboBox* combo) {
    return combo->comboBox()->currentText().toStdString();
}

// What the user does: the entry chosen from the list.
void choose(NamedComboBox* combo, int index) {
    // Setting the index in code does not send Qt's activated signal, so it is emitted afterwards.
    // The index is not checked, so the caller must pass one the list has.
    combo->comboBox()->setCurrentIndex(index);
    emit combo->comboBox()->activated(index);
}

class OverscanPanel : public Panels {
protected:
    void TearDown() override {
        // The answerer goes first, because the one a test installs holds references to that test's
        // local variables, which are gone by now.
        setDialogAnswerer({});
        if (m_keptGates) {
            // The column is destroyed before the old repository returns, so no panel is left that
            // was built from the test's gates. Tests that never replaced the repository skip this.
            m_column.reset();
            morvanta::gate_repo() = m_keptGates;
        }
        Panels::TearDown();
    }

    OverscanTool& overscan() { return panel<OverscanTool>(); }

    // A repository of two gates, with a key between them whose definition is missing; the first
    // is the default gate.
    void useTwoGates() {
        // Call this before the first use of overscan(), since the panel fills its lists from the
        // repository in place when it is built. Call it once per test: a second call would save
        // the test's own repository as the one to restore.
        auto repo = std::make_shared<morvanta::impl::gate_repo_impl>();
        const auto add = [&](const std::string& id, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& shapes) {
            auto gate = std::make_shared<morvanta::OverscanBundleDefinition>();
            gate->id = id;
            gate->name = name;
            for (const auto& [shapeName, shapeId] : shapes) {
                morvanta::GateImageDefinition shape;
                shape.state.name = shapeName;
                shape.state.id = shapeId;
                gate->shapes.push_back(shape);
            }
            // The key list sets the order of the gates, and the map finds a gate by the hash of
            // its id. Both need the same key.
            repo->keys.push_back(morvanta::fnv1a_64(id));
            repo->bundles[repo->keys.back()] = gate;
        };
        add(morvanta::states::Overscan::kDefaultGateId, "Wide",
            {{"Neat Normal", "film_gate_neat_normal"}, {"Neat Sharp", "film_gate_neat_sharp"}});
        // A key with no bundle behind it must be passed over by the list, so "Narrow" is at index
        // 1 and not 2.
        repo->keys.push_back(morvanta::fnv1a_64("gate_without_definition"));
        // The second id differs from the wide gate's "film_gate_neat_sharp" in letter case alone,
        // which lets the tests check that the match ignores case.
        add("gate_narrow", "Narrow",
            {{"Round", "gate_narrow_round"}, {"Sharp", "FILM_GATE_NEAT_Sharp"}});
        m_keptGates = morvanta::gate_repo();
        morvanta::gate_repo() = repo;
    }

    // The titles of the panels folded in the next run, after a click on this panel's header.
    template <class Panel>
    std::vector<std::string> foldedAfterRestart() {
        // The click toggles the panel, so it folds one that was open and opens one that was
        // folded. Folding is read from the body's visibility after the restart, which shows that
        // the state was saved.
        clickHeader(panel<Panel>());
        std::vector<std::string> folded;
        for (Tool* tool : restart().panels()) {
            if (!tool->body()->isVisible()) {
                folded.push_back(tool->header()->titleLabel()->text().toStdString());
            }
        }
        return folded;
    }

    // Owns the replaced repository until TearDown puts it back. Null means that nothing was
    // replaced.
    std::shared_ptr<morvanta::impl::gate_repo_impl> m_keptGates;
};

TEST_F(OverscanPanel, SwitchingOnIsRefusedForAPictureTheDeviceCannotHold) {
    struct Row {
        int maxTexture;
        QSize source;
        bool refused;
    };
    // Either side alone is enough for a refusal: 2000 wide against 1024, or 2000 high with a width
    // of 800. A side equal to the maximum passes, as 2000 against 2000 does.
    const Row rows[] = {
        {1024, {2000, 1500}, true},
        {1024, {800, 2000}, true},
        {2000, {2000, 1500}, false},
        // No known maximum: nothing is checked.
        {0, {2000, 1500}, false},
        {-1, {2000, 1500}, false},
    };
    open();
    OverscanTool& tool = overscan();
    QStringList shown;
    // Answers the dialog in place of a user and keeps its text, so a refusal can be told from a
    // silent failure.
    setDialogAnswerer([&](BaseDialog& dialog) {
        shown << dialog.findChild<QLabel*>()->text();
        return true;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxTexture);
        // Each row starts with the switch off, so the click below is a switching on. The lists are
        // cleared after this edit, because the edit itself is emitted and would be counted.
        changeElsewhere([](State& s) { s.overscan.enabled = false; });
        m_emitted.clear();
        shown.clear();
        // Both the picture size and the maximum must be in place before the click, as that is when
        // they are compared.
        m_host->renderer->sourceSize = row.source;
        tool.setMaxTextureSize(row.maxTexture);

        tool.header()->onOffBox()->click();
        EXPECT_EQ(shown, row.refused
                             ? QStringList{"Overscan can't be applied — image is too large."}
                             : QStringList{});
        // The click has already ticked the box by the time of a refusal, so the panel has to
        // untick it again and keep its body disabled.
        EXPECT_EQ(tool.header()->onOffBox()->isChecked(), !row.refused);
        EXPECT_EQ(tool.body()->isEnabled(), !row.refused);
        EXPECT_EQ(stored().overscan.enabled, !row.refused);
        // A refusal stores nothing at all.
        EXPECT_EQ(m_emitted.size(), row.refused ? 0u : 1u);
    }

    // Once on, a slider is not checked again.
    tool.setMaxTextureSize(1024);
    // The last row left overscan on with a 2000 by 1500 picture. At the maximum of 1024 just set,
    // switching on would be refused, yet a slider edit must go through without a dialog.
    shown.clear();
    SliderTextInput* scale = slidersOf(&tool)[1];
    scale->setValue(40.0f);
    tool.handleValueAction(true, true);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(stored().overscan.scale.value, 40.0f);
    EXPECT_TRUE(stored().overscan.enabled);
}

TEST_F(OverscanPanel, TheShapeListFollowsTheChosenGate) {
    useTwoGates();
    OverscanTool& tool = overscan();
    // The lists are filled before an image is open, and the shapes are those of the first gate.
    EXPECT_EQ(itemsOf(tool.gateType(), Qt::DisplayRole),
              (std::vector<std::string>{"Wide", "Narrow"}));
    EXPECT_EQ(
        itemsOf(tool.gateType(), Qt::UserRole),
        (std::vector<std::string>{morvanta::states::Overscan::kDefaultGateId, "gate_narrow"}));
    EXPECT_EQ(itemsOf(tool.gateShape(), Qt::DisplayRole),
              (std::vector<std::string>{"Neat Normal", "Neat Sharp"}));
    open();

    // The narrow gate lacks the stored shape: its first one is taken, and stored.
    choose(tool.gateType(), 1);
    EXPECT_EQ(itemsOf(tool.gateShape(), Qt::UserRole),
              (std::vector<std::string>{"gate_narrow_round", "FILM_GATE_NEAT_Sharp"}));
    EXPECT_EQ(currentText(tool.gateShape()), "Round");
    EXPECT_EQ(stored().overscan.id, "gate_narrow");
    EXPECT_EQ(stored().overscan.gate_shape_id, "gate_narrow_round");
    // The new gate and the shape it forces are sent as one edit, so no state with the narrow gate
    // and a shape it lacks is emitted in between.
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted.back().skipToolRefresh);

    choose(tool.gateShape(), 1);
    EXPECT_EQ(stored().overscan.gate_shape_id, "FILM_GATE_NEAT_Sharp");
    // Back on the wide gate the shape is kept, its id matching without regard to case.
    choose(tool.gateType(), 0);
    EXPECT_EQ(currentText(tool.gateShape()), "Neat Sharp");
    // The stored id keeps the spelling from the narrow gate, although the wide gate writes it in
    // lower case. A match replaces nothing.
    EXPECT_EQ(stored().overscan.gate_shape_id, "FILM_GATE_NEAT_Sharp");

    // For these two lists the index chosen is itself the value stored.
    choose(tool.perforationMode(), 2);
    choose(tool.filmOrientation(), 1);
    EXPECT_EQ(stored().overscan.perforation_mode, 2);
    EXPECT_EQ(stored().overscan.film_orientation, 1);

    // Edits made elsewhere: what the panel then shows, and the shape its working copy keeps.
    struct Row {
        const char* gate;
        const char* shape;
        const char* shownGate;
        const char* shownShape;
        const char* keptShape;
    };
    // The order matters: the rows with the missing gate expect "Narrow" still shown from the rows
    // before. In the first row the known gate lacks the shape, so the panel's copy takes
    // "gate_narrow_round". With "gate_gone" and "shape_gone" there is no gate to choose a first
    // shape from, so the copy keeps the unknown id while "Round" stays on show.
    const Row rows[] = {
        {"gate_narrow", "film_gate_neat_normal", "Narrow", "Round", "gate_narrow_round"},
        {"gate_narrow", "film_gate_neat_sharp", "Narrow", "Sharp", "film_gate_neat_sharp"},
        // A gate the repository lacks keeps both lists and the stored ids.
        {"gate_gone", "gate_narrow_round", "Narrow", "Round", "gate_narrow_round"},
        {"gate_gone", "shape_gone", "Narrow", "Round", "shape_gone"},
        {morvanta::states::Overscan::kDefaultGateId, "film_gate_neat_normal", "Wide", "Neat Normal",
         "film_gate_neat_normal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.gate) + " " + row.shape);
        changeElsewhere([&](State& s) {
            s.overscan.id = row.gate;
            s.overscan.gate_shape_id = row.shape;
        });
        EXPECT_EQ(currentText(tool.gateType()), row.shownGate);
        EXPECT_EQ(currentText(tool.gateShape()), row.shownShape);
        // Looks at the panel's own record, which is where a shape the gate lacks has been
        // replaced.
        EXPECT_EQ(tool.record().gate_shape_id, row.keptShape);
        EXPECT_EQ(tool.record().id, row.gate);
    }
}

TEST_F(OverscanPanel, ResetTakesTheDefaultGateAndKeepsTheSwitchAndTheLock) {
    useTwoGates();
    open();
    OverscanTool& tool = overscan();
    // Gives the fields values for the reset to change or keep: the lens zoom must go from 20 to
    // 100 and the exposure from 1.5 to 0.
    changeElsewhere([](State& s) {
        s.overscan.enabled = true;
        s.overscan.id = "gate_narrow";
        s.overscan.gate_shape_id = "gate_narrow_round";
        s.overscan.perforation_mode = 1;
        s.overscan.film_orientation = 1;
        s.overscan.exposure = 1.5f;
        s.overscan.lens_zoom.value = 20.0f;
        s.overscan.static_gate = false;
        s.overscan.flip = true;
    });
    // The lock is set before the reset, which must neither be stopped by it nor release it.
    tool.header()->lockButton()->click();
    ASSERT_TRUE(m_store->settings().ui.editor.tools.overscanLocked);

    tool.header()->resetButton()->click();
    const morvanta::states::Overscan& reset = stored().overscan;
    const morvanta::states::Overscan defaults;
    EXPECT_EQ(reset.id, defaults.id);
    EXPECT_EQ(reset.gate_shape_id, defaults.gate_shape_id);
    EXPECT_EQ(reset.perforation_mode, 0);
    EXPECT_EQ(reset.film_orientation, 0);
    EXPECT_EQ(reset.exposure, 0.0f);
    EXPECT_EQ(reset.lens_zoom.value, 100.0f);
    // Besides the switch, static_gate and flip also keep what the edit above gave them, so the
    // reset does not simply store a default record.
    EXPECT_TRUE(reset.enabled);
    EXPECT_FALSE(reset.static_gate);
    EXPECT_TRUE(reset.flip);
    EXPECT_EQ(currentText(tool.gateType()), "Wide");
    EXPECT_EQ(currentText(tool.gateShape()), "Neat Normal");
    EXPECT_TRUE(tool.header()->lockButton()->isChecked());
    EXPECT_TRUE(m_store->settings().ui.editor.tools.overscanLocked);
}

TEST_F(OverscanPanel, ExpandAndOverscanFoldEachOnItsOwn) {
    // Only "Expand" in the result shows that the Overscan panel stayed open.
    EXPECT_EQ(foldedAfterRestart<ExpandTool>(), std::vector<std::string>{"Expand"});
    // Opens Expand again in the restarted column. Without this click its saved fold would put it
    // in the second result beside "Overscan".
    clickHeader(panel<ExpandTool>());
    EXPECT_EQ(foldedAfterRestart<OverscanTool>(), std::vector<std::string>{"Overscan"});
}

} // namespace
