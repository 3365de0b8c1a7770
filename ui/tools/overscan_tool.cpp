/*
 * Lets the user pick a gate, its shape, the perforations and the film orientation, and keeps the
 * four lists in step with the working record. Each list handler writes its choice into m_record
 * and stores it, while the sliders go through the base class. The shape list depends on the gate,
 * so both the handlers and the display path go through showGate, which may correct the record's
 * shape. acceptChange can turn down switching the tool on.
 */
#include "ui/tools/overscan_tool.h"

#include "core/states/hash.h"
#include "core/states/names.h"
#include "film/resources/gate_repo.h"
#include "pipeline/tiled_processing.h"
#include "ui/combo_box.h"
#include "ui/dialogs.h"
#include "ui/named_combo_box.h"
#include "ui/tools/option_list.h"

#include <QCheckBox>

#include <string>
#include <utility>

using morvanta::states::Overscan;

namespace {

// Gates are keyed by the 64-bit FNV-1a hash of their id, so the id is hashed before the lookup.
// The result may be null, which callers must check, and the plain pointer does not own the gate.
const morvanta::OverscanBundleDefinition* gateOf(const std::string& id) {
    return morvanta::get_bundle(*morvanta::gate_repo(), morvanta::fnv1a_64(id)).get();
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

OverscanTool::OverscanTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Overscan", services,
          [](const morvanta::State& state) -> const Overscan& { return state.overscan; },
          &EditManager::set_Overscan) {}

// Qt emits activated only for a choice by the user, so selecting entries from code in showGate or
// showRecord does not run the slot and stores nothing.
NamedComboBox* OverscanTool::addCombo(const QString& caption, void (OverscanTool::*slot)(int)) {
    auto* combo = new NamedComboBox(caption, body());
    bodyLayout()->addWidget(combo);
    connect(combo->comboBox(), &ComboBox::activated, this, slot);
    return combo;
}

void OverscanTool::addContents() {
    useLock(&UIState::Editor::Tools::overscanLocked);
    m_gateType = addCombo("Gate Type", &OverscanTool::handleGateTypeChanged);
    m_gateType->comboBox()->setFixedWidth(200);
    m_gateShape = addCombo("Gate Shape", &OverscanTool::handleGateShapeChanged);
    m_perforationMode = addCombo("Perforation Mode", &OverscanTool::handlePerforationModeChanged);
    m_filmOrientation = addCombo("Film Orientation", &OverscanTool::handleFilmOrientationChanged);
    bodyLayout()->addSpacing(12);
    // Exposure is a plain float and needs its range given here, -2 to 2. The sliders below take
    // theirs from the default record, and their one number is the visual zero.
    addSlider("Exposure", &Overscan::exposure, -2.0f, 2.0f, 0.0f);
    addSlider("Scale", &Overscan::scale, 0.0f);
    addSlider("Lens Zoom", &Overscan::lens_zoom, 100.0f);
    addSlider("Offset X", &Overscan::offset_x, 0.0f);
    addSlider("Offset Y", &Overscan::offset_y, 0.0f);
    addSlider("Gate Defocus", &Overscan::gate_defocus, 0.0f);
}

void OverscanTool::initControls() {
    // The base call sets the slider ranges, which showRecord later clamps to.
    RecordTool::initControls();
    ComboBox* types = m_gateType->comboBox();
    types->clear();
    const auto& repo = *morvanta::gate_repo();
    for (const std::uint64_t key : morvanta::gate_keys_of_types(repo, {})) {
        if (const auto& gate = morvanta::get_bundle(repo, key)) {
            types->addItem(text(gate->name), text(gate->id));
        }
    }
    namespace names = morvanta::names;
    fillOptionList(m_perforationMode->comboBox(), names::kPerforationModeNames,
                   names::kPerforationModeValues);
    fillOptionList(m_filmOrientation->comboBox(), names::kFilmOrientationNames,
                   names::kFilmOrientationValues);
    // A copy, because showGate may write a replacement shape id into the record it is given; the
    // shared defaults and m_record stay untouched.
    Overscan defaults = defaultRecord(services().defaultState());
    showGate(defaults);
}

void OverscanTool::showGate(Overscan& record) {
    ComboBox* types = m_gateType->comboBox();
    const int type = types->findData(text(record.id));
    if (type >= 0) {
        types->setCurrentIndex(type);
    }
    const morvanta::OverscanBundleDefinition* gate = gateOf(record.id);
    ComboBox* shapes = m_gateShape->comboBox();
    // The shapes are refilled only when the gate differs from the listed one. An id without a gate
    // leaves the old list and m_listedGate as they are.
    if (gate && record.id != m_listedGate) {
        shapes->clear();
        for (const morvanta::GateImageDefinition& shape : gate->shapes) {
            shapes->addItem(text(shape.state.name), text(shape.state.id));
        }
        m_listedGate = record.id;
    }
    // Shape ids match without regard to case, as the gate's drawing matches them.
    int shape = shapes->findData(text(record.gate_shape_id), Qt::UserRole, Qt::MatchFixedString);
    // If the gate offers shapes A and B and the record asks for C, entry 0 is selected and the
    // record now names A, so list and record agree. For an unknown gate or one without shapes, the
    // record's id is kept.
    if (shape < 0 && gate && !gate->shapes.empty()) {
        shape = 0;
        record.gate_shape_id = gate->shapes.front().state.id;
    }
    if (shape >= 0) {
        shapes->setCurrentIndex(shape);
    }
}

// An entry the lists do not offer leaves them as they were.
void OverscanTool::showRecord() {
    RecordTool::showRecord();
    // A shape id corrected here changes the working copy only; nothing is stored while showing.
    showGate(m_record);
    for (const auto& [combo, value] : {std::pair{m_perforationMode, m_record.perforation_mode},
                                       std::pair{m_filmOrientation, m_record.film_orientation}}) {
        // Entries are found by their stored value, since a value need not equal its position in
        // the list.
        const int index = combo->comboBox()->findData(value);
        if (index >= 0) {
            combo->comboBox()->setCurrentIndex(index);
        }
    }
}

void OverscanTool::handleGateTypeChanged(int index) {
    m_record.id = comboItemData(m_gateType->comboBox(), index);
    // Must come between setting the id and storing: it lists the new gate's shapes and replaces a
    // shape that gate lacks, so one store carries a matching pair.
    showGate(m_record);
    storeRecord();
}

void OverscanTool::handleGateShapeChanged(int index) {
    m_record.gate_shape_id = comboItemData(m_gateShape->comboBox(), index);
    storeRecord();
}

void OverscanTool::handlePerforationModeChanged(int) {
    // The activated entry is already the current one, so its value is read from there and the
    // index is not needed.
    m_record.perforation_mode = m_perforationMode->comboBox()->currentData().toInt();
    storeRecord();
}

void OverscanTool::handleFilmOrientationChanged(int) {
    m_record.film_orientation = m_filmOrientation->comboBox()->currentData().toInt();
    storeRecord();
}

// The gate and the slider values; the on/off state, the static gate and the flip stay.
void OverscanTool::resetRecord(const morvanta::State& defaults) {
    RecordTool::resetRecord(defaults);
    const Overscan& record = defaultRecord(defaults);
    m_record.id = record.id;
    m_record.gate_shape_id = record.gate_shape_id;
    m_record.perforation_mode = record.perforation_mode;
    m_record.film_orientation = record.film_orientation;
}

// The gate is drawn on one texture of the whole picture, which the device must be able to hold.
bool OverscanTool::acceptChange() {
    EditManager& edits = services().edits;
    // Only the step from off to on is checked: the switch is on while the record still says off.
    // Without an open image or a renderer there is no size to compare, so the change passes.
    if (!switchedOn() || m_record.enabled || !edits.has_current_context() ||
        !edits.current_context().renderer) {
        return true;
    }
    const QSize size = edits.current_context().renderer->workingSourceSize();
    // An override from setMaxTextureSize wins, and the device is then not probed.
    const int maximum = m_maxTexture ? *m_maxTexture : probedMaxTexSize();
    if (!exceedsMaxTextureSize(size.width(), size.height(), maximum)) {
        return true;
    }
    // The switch goes back to off, so that it agrees with the record, which was never enabled.
    header()->onOffBox()->setChecked(false);
    showMessageDialog(tr("Overscan can't be applied — image is too large."));
    return false;
}
