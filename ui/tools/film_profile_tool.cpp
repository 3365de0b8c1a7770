/*
 * Lets the user pick a film in two steps, a type that filters and a profile from that type, and
 * adds a push/pull slider. The profile list is rebuilt from the catalogue whenever the type
 * changes or the catalogue reports a new state. Only the profile's id goes into the record; the
 * type is a filter of the panel and is never stored.
 */
#include "ui/tools/film_profile_tool.h"

#include "core/states/names.h"
#include "platform/core_assets_manager.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"

using morvanta::states::FilmProfile;

namespace {

constexpr int kListWidth = 200;

} // namespace

FilmProfileTool::FilmProfileTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Film Profile", services,
          [](const morvanta::State& state) -> const FilmProfile& { return state.film; },
          &EditManager::set_FilmProfile) {}

void FilmProfileTool::addContents() {
    m_types = new NamedComboBox("Film Type", body());
    m_types->setFixedWidth(kListWidth);
    bodyLayout()->addWidget(m_types);
    m_profiles = new NamedComboBox("Profile", body());
    m_profiles->setFixedWidth(kListWidth);
    bodyLayout()->addWidget(m_profiles);
    bodyLayout()->addSpacing(12);
    addSlider("Push/Pull, Ev", &FilmProfile::iso_index, -2.0f, 2.0f, 0.0f);

    connect(m_types->comboBox(), &ComboBox::activated, this,
            &FilmProfileTool::handleFilmTypeChange);
    connect(m_profiles->comboBox(), &ComboBox::activated, this,
            &FilmProfileTool::handleFilmProfileChange);
    // Fills the types only. The profile list stays empty until a type is chosen, the catalogue
    // reports a change or showRecord fails to find the record's film.
    refillFilmTypes();
    // The record's film is selected again at the next refresh.
    m_subscriptions.add(services().catalogue.states().subscribe(
        [this](const morvanta::platform::FilmProfilesState&) {
            // The types come first, because the profile refill reads the type currently shown.
            refillFilmTypes();
            handleFilmTypeChange(0);
        }));
}

void FilmProfileTool::initControls() {
    RecordTool::initControls();
    m_types->comboBox()->setCurrentIndex(0);
}

std::string FilmProfileTool::toolName() const {
    return std::string(morvanta::names::kFilmProfilesTool);
}

void FilmProfileTool::refillFilmTypes() {
    ComboBox* combo = m_types->comboBox();
    combo->clear();
    for (const std::string& name : services().catalogue.film_types()) {
        combo->addItem(QString::fromStdString(name));
    }
}

// The index is ignored and the type read from the combo's text, so other methods can call this
// with 0. The old profiles are cleared before the catalogue check, which leaves an empty list when
// there are none to offer.
void FilmProfileTool::handleFilmTypeChange(int) {
    ComboBox* combo = m_profiles->comboBox();
    combo->clear();
    morvanta::platform::CoreAssetsManager& catalogue = services().catalogue;
    if (!catalogue.has_film_profiles()) {
        return;
    }
    const std::string type = m_types->comboBox()->currentText().toStdString();
    for (const auto& [id, caption] : catalogue.get_films_of_type(type)) {
        // The caption is what the user sees; the id goes in as data, for showRecord to search by
        // and readControls to store.
        combo->addItem(QString::fromStdString(caption), QString::fromStdString(id));
    }
}

void FilmProfileTool::handleFilmProfileChange(int) {
    if (m_profiles->comboBox()->currentIndex() < 0) {
        return;
    }
    readControls();
    storeRecord();
}

// A film that the type shown does not list is looked for under "All Films".
void FilmProfileTool::showRecord() {
    RecordTool::showRecord();
    ComboBox* combo = m_profiles->comboBox();
    // Without a catalogue nothing is selected, and readControls then leaves the stored film alone.
    if (!services().catalogue.has_film_profiles()) {
        combo->setCurrentIndex(-1);
        return;
    }
    const QString id = QString::fromStdString(m_record.profile.id);
    // The type shown is searched first, so a refresh keeps the user's filter as long as it lists
    // the film.
    int index = combo->findData(id);
    if (index < 0) {
        m_types->comboBox()->setCurrentIndex(0);
        handleFilmTypeChange(0);
        index = combo->findData(id);
    }
    // The index may still be -1 after the second search; the list then shows no selection.
    combo->setCurrentIndex(index);
}

// Without a selection (a film the catalogue lacks) the stored reference stays.
void FilmProfileTool::readControls() {
    RecordTool::readControls();
    ComboBox* combo = m_profiles->comboBox();
    if (combo->currentIndex() >= 0) {
        m_record.profile.id = comboItemData(combo, combo->currentIndex());
    }
}

void FilmProfileTool::resetRecord(const morvanta::State& defaults) {
    // Returns to the first type and refills its profiles before the base resets the record.
    m_types->comboBox()->setCurrentIndex(0);
    handleFilmTypeChange(0);
    RecordTool::resetRecord(defaults);
}
