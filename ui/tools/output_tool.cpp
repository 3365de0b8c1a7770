#include "ui/tools/output_tool.h"

#include "app/edit_manager.h"
#include "core/rx/hand_over.h"
#include "pipeline/icc_profile_manager.h"
#include "ui/combo_box.h"

#include <QCheckBox>
#include <QLabel>

#include <algorithm>
#include <string>
#include <vector>

using morvanta::states::Output;

OutputTool::OutputTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Output", services,
          [](const morvanta::State& state) -> const Output& { return state.output; },
          &EditManager::set_Output) {}

void OutputTool::addContents() {
    hideSwitch();
    bodyLayout()->addWidget(new QLabel("Color Profile", body()));
    m_profiles = new ComboBox(body());
    m_profiles->setElideMode(Qt::ElideMiddle);
    bodyLayout()->addWidget(m_profiles);
    m_sameAsInput = new QCheckBox("Same as input", body());
    m_sameAsInput->setLayoutDirection(Qt::RightToLeft);
    bodyLayout()->addWidget(m_sameAsInput);
    connect(m_profiles, &ComboBox::activated, this, &OutputTool::colorProfileChanged);
    connect(m_sameAsInput, &QCheckBox::clicked, this, &OutputTool::handleSameAsInput);
    addSlider("Total impact", &Output::opacity, 100.0f);
    // The source profile changes without a panel refresh (the source panel's choice) and is
    // known, an embedded one registered, only once the source is made.
    m_subscriptions.add(services().edits.settingsObservable().subscribe(
        [this](const EditSettings&) { fillList(); }));
    m_subscriptions.add(services().edits.sourceReadyObservable().subscribe(
        [this](int) { morvanta::rx::post_queued(this, [this] { fillList(); }); }));
}

void OutputTool::initControls() {
    RecordTool::initControls();
    // No stored choice yet: Apply keeps the image's own profile.
    m_sameAsInput->setChecked(true);
    fillList();
    setToolEnabled(true);
}

// Opening an image adds its embedded profile to the manager: the list takes it, keeping the
// entry it shows, so that a stored choice of it shows as what Apply will use.
void OutputTool::fillList() {
    const std::vector<std::string> names = services().profiles.profileNames();
    bool same = m_profiles->count() == static_cast<int>(names.size());
    for (int i = 0; same && i < m_profiles->count(); ++i) {
        same = comboItemData(m_profiles, i) == names[static_cast<std::size_t>(i)];
    }
    if (!same) {
        const std::string shown = comboItemData(m_profiles, m_profiles->currentIndex());
        m_profiles->clear();
        for (const std::string& name : names) {
            const QString text = QString::fromStdString(name);
            m_profiles->addItem(text, text);
        }
        m_profiles->setCurrentIndex(
            std::max(0, m_profiles->findData(QString::fromStdString(shown))));
    }
    m_profiles->setEnabled(!m_sameAsInput->isChecked());
    showWrittenProfile();
}

// "Same as input" writes the source profile when the manager holds it, else the working one;
// the greyed list shows which.
void OutputTool::showWrittenProfile() {
    if (!m_sameAsInput->isChecked()) {
        return;
    }
    const EditSettings* settings = services().edits.current_edit_settings();
    const std::string& source = settings ? settings->source.name : std::string();
    const IccProfileManager& manager = services().profiles;
    const std::string& written = !source.empty() && manager.findProfile(source)
                                     ? source
                                     : IccProfileManager::defaultProfileEntry().name;
    const int index = m_profiles->findData(QString::fromStdString(written));
    if (index >= 0) {
        m_profiles->setCurrentIndex(index);
    }
}

// A name the manager does not hold shows as "Same as input", which is what Apply then does.
void OutputTool::showRecord() {
    RecordTool::showRecord();
    fillList();
    const int index = m_record.color_profile.empty()
                          ? -1
                          : m_profiles->findData(QString::fromStdString(m_record.color_profile));
    if (index >= 0) {
        m_profiles->setCurrentIndex(index);
    }
    m_sameAsInput->setChecked(index < 0);
    m_profiles->setEnabled(index >= 0);
    showWrittenProfile();
}

void OutputTool::handleSameAsInput() {
    fillList();
    m_record.color_profile = m_sameAsInput->isChecked()
                                 ? std::string()
                                 : comboItemData(m_profiles, m_profiles->currentIndex());
    storeRecord();
}

void OutputTool::colorProfileChanged(int index) {
    const std::string name = comboItemData(m_profiles, index);
    if (m_sameAsInput->isChecked() || name == m_record.color_profile) {
        return;
    }
    m_record.color_profile = name;
    storeRecord();
}
