/*
 * Edits how the source image is read: its colour profile, exposure and white balance compensation,
 * and defringing. Two paths leave the panel. Sliders and the defringe box go through m_record and
 * storeRecord, while the colour profile lives in the edit's source settings and is sent by
 * handleIccProfileChanged with its own setter. The profile list is rebuilt whenever the record is
 * shown and again when a source becomes ready.
 */
#include "ui/tools/source_tool.h"

#include "core/rx/hand_over.h"
#include "pipeline/icc_profile_manager.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"

#include <QCheckBox>

using morvanta::states::Input;
using morvanta::states::MappedValue;

namespace {

// These must match what the renderer's kind() returns. 0 is not among them, as refillProfiles uses
// it for an edit without a renderer.
constexpr int kRasterKind = 1;
constexpr int kRawKind = 2;
constexpr int kOtherKind = 3;

} // namespace

SourceTool::SourceTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Source", services,
          [](const morvanta::State& state) -> const Input& { return state.input; },
          &EditManager::set_Input) {}

void SourceTool::addContents() {
    m_profiles = new NamedComboBox("Color Profile", body());
    // Embedded profiles carry long descriptions whose ends tell them apart.
    m_profiles->comboBox()->setElideMode(Qt::ElideMiddle);
    bodyLayout()->addWidget(m_profiles);
    connect(m_profiles->comboBox(), &ComboBox::activated, this,
            &SourceTool::handleIccProfileChanged);
    bodyLayout()->addSpacing(12);

    // The compensation is a plain float whose limits sit beside it in the exposure part, so they
    // are read from the default look and passed as a fixed range.
    const morvanta::states::Camera::Exposure exposure =
        services().defaultState().input.camera.exposure;
    addSlider(
        "Exposure Comp.", [](Input& i) -> float& { return i.camera.exposure.compensation; },
        exposure.min, exposure.max, 0.0f);
    addSlider(
        "Temperature Comp.", [](Input& i) -> MappedValue& { return i.wb.temperature; }, 0.0f);
    addSlider(
        "Tint Comp.", [](Input& i) -> MappedValue& { return i.wb.tint; }, 0.0f);
    addSlider(
        "Defringe", [](Input& i) -> MappedValue& { return i.ca_reduction.amount; }, 0.0f);
    addSlider(
        "Defringe Radius", [](Input& i) -> MappedValue& { return i.ca_reduction.details; }, 0.0f);
    bodyLayout()->addSpacing(12);

    m_defringe = new QCheckBox("Defringe Enabled", body());
    m_defringe->setLayoutDirection(Qt::RightToLeft);
    // The box is not a slider, so the base initControls does not give it its default.
    m_defringe->setChecked(defaultRecord(services().defaultState()).ca_reduction.enabled);
    bodyLayout()->addWidget(m_defringe);
    connect(m_defringe, &QCheckBox::clicked, this, qOverload<bool>(&EditTool::handleValueAction));

    hideSwitch();
    useLock(&UIState::Editor::Tools::sourceLocked);
    // The loader names the source profile only once the source is made, on a render thread.
    m_subscriptions.add(services().edits.sourceReadyObservable().subscribe(
        [this](int) { morvanta::rx::post_queued(this, [this] { refillProfiles(); }); }));
}

void SourceTool::showRecord() {
    RecordTool::showRecord();
    m_defringe->setChecked(m_record.ca_reduction.enabled);
    refillProfiles();
}

void SourceTool::readControls() {
    RecordTool::readControls();
    m_record.ca_reduction.enabled = m_defringe->isChecked();
}

// The developer part belongs to the developer panel: what the edit holds now goes with it.
void SourceTool::storeRecord() {
    // The setter takes the whole input record. Without this copy, the developer values from when
    // m_record was taken would overwrite later changes made in the other panel.
    if (const EditSettings* settings = services().edits.current_edit_settings()) {
        m_record.developer = settings->state.input.developer;
    }
    RecordTool::storeRecord();
}

void SourceTool::refillProfiles() {
    EditManager& edits = services().edits;
    // Without an open image the list keeps what it holds.
    if (!edits.has_current_context()) {
        return;
    }
    const EditContext& context = edits.current_context();
    const int kind = context.renderer ? context.renderer->kind() : 0;
    ComboBox* combo = m_profiles->comboBox();
    combo->clear();
    // A missing renderer or an unknown kind leaves the list empty.
    if (kind != kRasterKind && kind != kRawKind && kind != kOtherKind) {
        return;
    }
    for (const std::string& name : services().profiles.profileNames()) {
        const QString text = QString::fromStdString(name);
        combo->addItem(text, text);
    }
    // Only a raster image is read through a profile the user may choose.
    const bool raster = kind == kRasterKind;
    // The profile is taken from the edit's source settings, not from m_record, which does not
    // carry it. Other kinds show the default profile in a disabled list.
    const std::string& selected =
        raster ? context.settings.source.name : IccProfileManager::defaultProfileEntry().name;
    const int index = combo->findData(QString::fromStdString(selected));
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
    combo->setEnabled(raster);
}

void SourceTool::handleIccProfileChanged(int index) {
    EditManager& edits = services().edits;
    if (index < 0 || !edits.has_current_context()) {
        return;
    }
    // A copy of the current settings with only the name replaced, so the other source fields go
    // back unchanged.
    SourceSettings source = edits.current_context().settings.source;
    source.name = comboItemData(m_profiles->comboBox(), index);
    edits.set_InputColorProfile(source, true, true);
}
