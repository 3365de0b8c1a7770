/*
 * Shows the print record: a list of print media, sliders and the range limiter box. The media list
 * is rebuilt from the catalogue on each showRecord, then the open edit's medium is selected, and
 * only then is the target white slider enabled or disabled to suit it. In the other direction
 * readControls copies the chosen medium's id and the box into m_record. List positions double as
 * indices into the catalogue's print_media.
 */
#include "ui/tools/print_tool.h"

#include "platform/core_assets_manager.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"

#include <QCheckBox>

using morvanta::states::Print;

PrintTool::PrintTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Print", services,
          [](const morvanta::State& state) -> const Print& { return state.print_options; },
          &EditManager::set_Print) {}

void PrintTool::addContents() {
    m_media = new NamedComboBox("Profile", body());
    bodyLayout()->addWidget(m_media);
    connect(m_media->comboBox(), &ComboBox::activated, this, &PrintTool::handleProfileChange);
    bodyLayout()->addSpacing(12);
    // Kept in a member because enableControls switches it by medium.
    m_targetWhite = addSlider(
        "Target White", [](Print& p) -> float& { return p.print_media.iso_index; }, -2.0f, 2.0f,
        0.0f);
    addSlider("Exposure", &Print::exposure, -3.0f, 3.0f, 0.0f);
    addSlider("Tonal Contrast", &Print::tonal_contrast, 0.0f);
    addSlider("Color Density", &Print::color_density, 0.0f);
    addSlider("Saturation", &Print::saturation, 0.0f);
    bodyLayout()->addSpacing(6);
    m_limiter = new QCheckBox("Analogue Range Limiter", body());
    m_limiter->setLayoutDirection(Qt::RightToLeft);
    // The base initControls sets only the sliders and the on/off switch, so the box gets its
    // default here.
    m_limiter->setChecked(defaultRecord(services().defaultState()).print_film_emulation);
    bodyLayout()->addWidget(m_limiter);
    connect(m_limiter, &QCheckBox::clicked, this, qOverload<bool>(&EditTool::handleValueAction));
    bodyLayout()->addSpacing(4);
}

void PrintTool::initProfilesList() {
    ComboBox* combo = m_media->comboBox();
    combo->clear();
    const morvanta::platform::CoreAssetsManager& catalogue = services().catalogue;
    if (!catalogue.has_film_profiles()) {
        return;
    }
    // Catalogue order must be kept and no entry skipped, because enableControls uses the list
    // index to look up the medium.
    for (const morvanta::states::PrintMediaEntry& medium : catalogue.state().print_media) {
        combo->addItem(QString::fromStdString(medium.caption), QString::fromStdString(medium.id));
    }
}

void PrintTool::enableControls() {
    const int index = m_media->comboBox()->currentIndex();
    const auto& media = services().catalogue.state().print_media;
    // With nothing selected the index is -1, and the slider stays as it was.
    if (index < 0 || index >= static_cast<int>(media.size())) {
        return;
    }
    m_targetWhite->setControlsEnabled(media[static_cast<std::size_t>(index)].adjustable);
}

void PrintTool::showRecord() {
    RecordTool::showRecord();
    m_limiter->setChecked(m_record.print_film_emulation);
    initProfilesList();
    EditManager& edits = services().edits;
    if (edits.has_current_context()) {
        const std::string& id =
            edits.current_context().settings.state.print_options.print_media.profile.id;
        // A medium missing from the list gives -1, which clears the selection; readControls then
        // leaves the stored id alone.
        m_media->comboBox()->setCurrentIndex(
            m_media->comboBox()->findData(QString::fromStdString(id)));
    }
    enableControls();
}

void PrintTool::handleProfileChange(int) {
    // The new medium may differ in whether it is adjustable, so the slider is updated before the
    // change is handled.
    enableControls();
    handleValueAction(false, false);
}

// Without a selection (no catalogue, or a medium it lacks) the stored reference stays.
void PrintTool::readControls() {
    RecordTool::readControls();
    ComboBox* combo = m_media->comboBox();
    if (combo->currentIndex() >= 0) {
        m_record.print_media.profile.id = comboItemData(combo, combo->currentIndex());
    }
    m_record.print_film_emulation = m_limiter->isChecked();
}

// The medium, its target white and the switch stay.
void PrintTool::resetRecord(const morvanta::State& defaults) {
    // The base reset covers every bound slider, this one included, so the value is saved first and
    // put back. A target white of 1.5 is still 1.5 afterwards, while exposure returns to its
    // default.
    const float targetWhite = m_record.print_media.iso_index;
    RecordTool::resetRecord(defaults);
    m_record.print_media.iso_index = targetWhite;
    m_record.print_film_emulation = defaultRecord(defaults).print_film_emulation;
}
