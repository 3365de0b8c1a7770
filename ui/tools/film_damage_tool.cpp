/*
 * Edits the film damage record through a preset combo, one group of controls per patch kind and
 * three global sliders. addContents creates the groups and files them in m_kinds, which
 * initControls, showRecord and readControls then look up, so it has to run first. showRecord
 * carries the record to the controls and readControls carries the controls back; each ends with a
 * silent store. A chosen preset and the Refresh button both clear the cached patch choices before
 * they raise the value action.
 */
#include "ui/tools/film_damage_tool.h"

#include "app/logger.h"
#include "gpu/kernels/patch_params_cache.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <cctype>

using morvanta::states::FilmDamage;
using morvanta::states::MappedValue;
using morvanta::states::PatchState;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes outside ASCII.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The range is set before the value, so the value is applied against the kind's own limits and not
// those the slider had before.
void setRange(SliderTextInput* slider, const MappedValue& range) {
    slider->setRange(range.min, range.max, range.value, range.min);
    slider->setValue(range.value);
}

// So that the damage kernels choose new patch pictures and parameters on the next render.
void forgetPatchChoices() {
    morvanta::impl::patch_params_cache::clear(morvanta::get_patch_params_cache());
}

} // namespace

// Uses the shared damage lists and patch repository. The repository pointer is dereferenced at
// once and kept as a reference, so it must exist by now and outlive the tool.
FilmDamageTool::FilmDamageTool(StylingCode styling, const ToolServices& services)
    : FilmDamageTool(styling, services, morvanta::states::damage_profile_lists(),
                     *morvanta::patch_repo()) {}

FilmDamageTool::FilmDamageTool(StylingCode styling, const ToolServices& services,
                               const Presets::Repository& presets,
                               const morvanta::impl::patch_repo_impl& patches)
    : EffectPresetTool(
          styling, "Film Damage", services,
          [](const morvanta::State& state) -> const FilmDamage& { return state.film_damage; },
          &EditManager::set_FilmDamage, presets, 1,
          {"Damage: No profile repo found:", "Film Damage: No profile found with id"})
    , m_patches(patches) {
    useLock(&UIState::Editor::Tools::filmDamageLocked);
}

// The result can be shorter than the list of keys, because a key without a bundle is skipped;
// match its entries by id or name, not by position.
std::vector<PatchState> FilmDamageTool::kindDefaults(bool log) const {
    std::vector<PatchState> kinds;
    for (const std::uint64_t key : morvanta::patch_keys_of_types(m_patches, {})) {
        const auto& bundle = morvanta::get_bundle(m_patches, key);
        if (bundle) {
            kinds.push_back(bundle->definition());
        } else if (log) {
            Logger::instance().log("DEBUG", "[Tools]", "Film Damage: patch bundle unavailable",
                                   key);
        }
    }
    return kinds;
}

void FilmDamageTool::addContents() {
    addPresetCombo();
    for (const PatchState& kind : kindDefaults(true)) {
        addKind(kind);
    }
    const FilmDamage defaults = services().defaultState().film_damage;
    // Each field is a pointer to member, so one loop can both read the default's lower limit and
    // bind the slider to the same field.
    for (auto [label, field] : {std::pair{"Total Amount", &FilmDamage::total_amount},
                                {"Global Opacity", &FilmDamage::opacity},
                                {"Global Chromaticity", &FilmDamage::chromaticity}}) {
        m_presets.addControl(addSlider(label, field, (defaults.*field).min));
    }
    m_refresh = new QPushButton("Refresh", body());
    bodyLayout()->addWidget(m_refresh);
    connect(m_refresh, &QPushButton::clicked, this, &FilmDamageTool::handleRefresh);
    auto* end = new QWidget(body());
    end->setFixedHeight(1);
    bodyLayout()->addWidget(end);
}

// Builds one kind's controls and registers each with m_presets, so that the whole group hides
// while a preset is chosen. Ranges and values come later, from initControls.
void FilmDamageTool::addKind(const PatchState& kind) {
    const QString name = QString::fromStdString(kind.name);
    KindControls controls;
    controls.enabled = new QCheckBox(name + " Enabled", body());
    controls.enabled->setLayoutDirection(Qt::RightToLeft);
    controls.enabled->setProperty("tag", name + "_enabled");
    bodyLayout()->addWidget(controls.enabled);
    m_presets.addControl(controls.enabled);
    connect(controls.enabled, &QCheckBox::clicked, this, [this] { EditTool::handleValueAction(); });
    // The helper captures the local name by reference, so it must not outlive this call; the
    // connections it makes hold only the tool.
    const auto slider = [&](const QString& label, const char* tag) {
        auto* input = new SliderTextInput(label, body());
        input->setProperty("tag", name + tag);
        bodyLayout()->addWidget(input);
        m_presets.addControl(input);
        connect(input, &SliderTextInput::valueAction, this,
                qOverload<bool, bool>(&EditTool::handleValueAction));
        return input;
    };
    controls.amount = slider("Amount", "_amount");
    controls.scale = slider("Scale", "_scale");
    controls.sizeBalance = slider("Size Balance", "_size_balance");
    controls.negativeBalance = slider("White-Black", "_negative_balance");
    auto* spacer = new QWidget(body());
    spacer->setFixedHeight(12);
    bodyLayout()->addWidget(spacer);
    // The gap is registered like a control; otherwise hidden groups would leave 12 pixels of empty
    // space each.
    m_presets.addControl(spacer);
    // The key is the display name in its own case. showRecord finds the group by that name, while
    // readControls lowers it to get the kind's id.
    m_kinds.insert_or_assign(kind.name, controls);
}

void FilmDamageTool::initControls() {
    RecordTool::initControls();
    for (const PatchState& kind : kindDefaults(true)) {
        const auto found = m_kinds.find(kind.name);
        if (found == m_kinds.end()) {
            continue;
        }
        const KindControls& controls = found->second;
        setRange(controls.amount, kind.amount);
        setRange(controls.scale, kind.scale);
        setRange(controls.sizeBalance, kind.size_balance);
        setRange(controls.negativeBalance, kind.negative_balance);
        controls.enabled->setChecked(kind.enabled);
    }
}

void FilmDamageTool::resetEntries(const std::vector<PatchState>& kinds) {
    // Entries are replaced, never added: a record that lacks a kind keeps lacking it.
    const std::vector<PatchState> stored = m_record.damage_types();
    for (const PatchState& kind : kinds) {
        // Entries are compared by id with a copy taken before the loop, so the replacements made
        // here cannot disturb the search.
        const bool held = std::any_of(stored.begin(), stored.end(),
                                      [&](const PatchState& entry) { return entry.id == kind.id; });
        if (held) {
            m_record.set_damage_type(kind);
        }
    }
}

void FilmDamageTool::showRecord() {
    // This caller alone asks for no log of missing bundles; the others all pass true.
    const std::vector<PatchState> kinds = kindDefaults(false);
    if (m_record.damage_type_count() != morvanta::patch_keys_of_types(m_patches, {}).size()) {
        resetEntries(kinds);
    }
    // The loop walks a copy of the entries, so nothing that setting a control may trigger can
    // change the list under it.
    for (const PatchState& entry : std::vector<PatchState>(m_record.damage_types())) {
        const auto found = m_kinds.find(entry.name);
        if (found == m_kinds.end()) {
            continue;
        }
        const KindControls& controls = found->second;
        controls.amount->setValue(entry.amount.value);
        controls.scale->setValue(entry.scale.value);
        controls.negativeBalance->setValue(entry.negative_balance.value);
        controls.sizeBalance->setValue(entry.size_balance.value);
        controls.enabled->setChecked(entry.enabled);
    }
    RecordTool::showRecord();
    // The preset is recognised by comparing the whole record, so this must follow the entry reset
    // above, which can change what is compared.
    m_presets.refreshSelection(m_record, true);
    storeSilently();
}

// Each kind starts from its stored entry, so that what the panel does not show (a preset's
// per-kind opacity and chromaticity) stays; a kind the record lacks gets nothing.
void FilmDamageTool::readControls() {
    RecordTool::readControls();
    const std::vector<PatchState> kinds = kindDefaults(true);
    for (const auto& [name, controls] : m_kinds) {
        // The id is taken to be the display name in lower case: a group named "Dust" would look
        // for "dust". A group whose id is not among the repository's kinds or the record's entries
        // is skipped.
        const std::string id = lowerCase(name);
        const bool known = std::any_of(kinds.begin(), kinds.end(),
                                       [&](const PatchState& kind) { return kind.id == id; });
        const std::vector<PatchState> stored = m_record.damage_types();
        const auto entry = std::find_if(stored.begin(), stored.end(),
                                        [&](const PatchState& e) { return e.id == id; });
        if (!known || entry == stored.end()) {
            continue;
        }
        // Only the four values and the switch are overwritten; the ranges and all else in the
        // entry are carried over by the copy.
        PatchState changed = *entry;
        changed.amount.value = controls.amount->value();
        changed.scale.value = controls.scale->value();
        changed.size_balance.value = controls.sizeBalance->value();
        changed.negative_balance.value = controls.negativeBalance->value();
        changed.enabled = controls.enabled->isChecked();
        m_record.set_damage_type(changed);
    }
    // Both flags are set on every read, whatever the record or a preset held before.
    m_record.period_jitter = true;
    m_record.freeze = true;
    storeSilently();
}

// The cache is cleared before the value action, so that a render it leads to already chooses
// patches anew.
void FilmDamageTool::handleRefresh() {
    forgetPatchChoices();
    EditTool::handleValueAction();
}

// Takes over the whole preset, its enabled switch included, whereas resetRecord puts the earlier
// switch back. The controls are brought up to date by showRecord before the value action is
// raised.
void FilmDamageTool::applyPreset(const FilmDamage& preset) {
    forgetPatchChoices();
    m_record = preset;
    storeSilently();
    showRecord();
    EditTool::handleValueAction();
}

// The panel's switch stays with either reset; the base then stores with notification.
void FilmDamageTool::resetRecord(const morvanta::State& defaults) {
    // Read before takeDefaultPreset, because the switch is put back once a preset has been taken.
    const bool enabled = m_record.enabled;
    if (takeDefaultPreset()) {
        m_record.enabled = enabled;
    } else {
        const FilmDamage& record = defaultRecord(defaults);
        // For the mapped fields only the value is copied, so their ranges stay as the record has
        // them; period is copied whole.
        m_record.total_amount.value = record.total_amount.value;
        m_record.period = record.period;
        m_record.opacity.value = record.opacity.value;
        m_record.chromaticity.value = record.chromaticity.value;
        resetEntries(kindDefaults(true));
    }
    // The order counts: the reset record is stored, then shown, and only then read back, so
    // readControls meets the new values and not the old ones.
    storeSilently();
    showRecord();
    readControls();
}
