// A record panel that opens with the combo of its effect's presets: choosing one copies the
// preset's whole record into the edit, choosing "Custom" shows the panel's own controls and
// changes nothing in the edit. GUI thread.
#pragma once

#include "ui/combo_box.h"
#include "ui/tools/effect_presets.h"
#include "ui/tools/record_tool.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <optional>

template <class Record, class List>
class EffectPresetTool : public RecordTool<Record> {
public:
    using Presets = EffectPresets<List>;
    using typename RecordTool<Record>::Part;
    using typename RecordTool<Record>::Setter;

    const Presets& presets() const { return m_presets; }

    void handleProfileChanged(int index) {
        const auto choice = m_presets.choose(comboItemData(m_presets.combo(), index));
        if (choice.custom) {
            storeSilently();
        } else if (choice.preset) {
            applyPreset(*choice.preset);
        }
        m_presets.showControls(controlsShownAfterChoice(choice.custom));
    }

protected:
    EffectPresetTool(StylingCode styling, const QString& title, const ToolServices& services,
                     Part part, Setter setter, const typename Presets::Repository& repository,
                     std::int32_t kind, typename Presets::Texts texts)
        : RecordTool<Record>(styling, title, services, part, setter)
        , m_presets(repository, kind, texts)
        , m_silentSetter(setter) {}

    // The combo at the top of the body.
    ComboBox* addPresetCombo() {
        ComboBox* combo = m_presets.build(this->body());
        this->bodyLayout()->addWidget(combo);
        QObject::connect(combo, &ComboBox::activated, this,
                         [this](int index) { handleProfileChanged(index); });
        return combo;
    }

    // "Mask Mode", the box after its text, sent like a slider; a parameter control.
    QCheckBox* addMaskModeBox() {
        auto* box = new QCheckBox("Mask Mode", this->body());
        box->setLayoutDirection(Qt::RightToLeft);
        this->bodyLayout()->addWidget(box);
        m_presets.addControl(box);
        QObject::connect(box, &QCheckBox::clicked, this,
                         [this] { this->EditTool::handleValueAction(); });
        return box;
    }

    // Into the edit without an emission, a render or an undo step.
    void storeSilently() { (this->services().edits.*m_silentSetter)(this->m_record, false, true); }

    // The record becomes the list's default preset, when the list has one.
    bool takeDefaultPreset() {
        const std::optional<Record> preset = m_presets.defaultPreset();
        if (preset) {
            this->m_record = *preset;
        }
        return preset.has_value();
    }

    virtual void applyPreset(const Record& preset) {
        this->m_record = preset;
        this->storeRecord();
        this->showRecord();
    }
    // Whether the parameter controls show after a choice that was, or was not, "Custom".
    virtual bool controlsShownAfterChoice(bool chosenCustom) const { return chosenCustom; }

    Presets m_presets;

private:
    Setter m_silentSetter;
};
