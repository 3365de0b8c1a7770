/*
 * Keeps the presets in two lists: m_all holds what was read from the three folders plus the two
 * fixed entries, and m_filtered the selection last made from it. The folders are read on first
 * need, by ensure_loaded. A change of the UI state or a load-started event runs filter, which
 * rebuilds m_filtered from m_all and publishes it. Saving and deleting change the files first and
 * the lists only after that has worked.
 */
#include "presets/presets_manager.h"

#include "app/app_paths.h"
#include "app/logger.h"
#include "core/states/hash.h"
#include "platform/utils.h"
#include "presets/preset_catalog.h"

#include <QDir>
#include <QTime>

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kTag = "[Preset Mgr]";
namespace fs = std::filesystem;
using morvanta::Preset;

// True when the film is switched off or names no profile; filter treats both cases as "no film".
bool filmOff(const Preset& preset) {
    return !preset.state.film.enabled || preset.state.film.profile.id.empty();
}

} // namespace

// The position of a sort mode in m_sortModes is the number sortPresets switches on, so reordering
// that list changes what each key does.
PresetsManager::PresetsManager(UIStateManager& ui, const morvanta::PresetCatalog& catalog,
                               std::string brandedDir)
    : m_ui(ui)
    , m_catalog(catalog)
    , m_brandedDir(std::move(brandedDir))
    , m_sortModes{{"name_ascending", "By Name A-Z"},
                  {"name_descending", "By Name Z-A"},
                  {"date_ascending", "Newer First"},
                  {"date_descending", "Older First"}}
    , m_categories{{"branded_presets", "Morvanta\u2122"},
                   {"favorite_presets", "Favorites"},
                   {"my_presets", "My Presets"},
                   {"imported_presets", "Imported Presets"}} {
    m_subscriptions.add(
        m_ui.uiStateObservable().subscribe([this](const UIState& s) { on_ui_state(s); }));
}

void PresetsManager::observe_load_started(const morvanta::rx::Observable<int>& loadStarted) {
    m_subscriptions.add(loadStarted.subscribe([this](int index) { on_edit_manager_event(index); }));
}

void PresetsManager::ensure_loaded() {
    if (!m_loaded) {
        // Later calls do not look at the folders again; a file added from outside appears only
        // after reload().
        m_loaded = true;
        reload();
    }
}

// Presets that compare equal in a sort keep the order in which they are added here. m_filtered is
// not touched, so it shows the earlier selection until filter() runs.
void PresetsManager::reload() {
    m_all.clear();
    Logger::instance().log("INFO", kTag, "User presets dir:", userPresetsDirPath());
    const std::string branded = m_brandedDir.empty() ? brandedPresetsDirPath() : m_brandedDir;
    Logger::instance().log("INFO", kTag, "Branded presets dir:", branded);
    loadFolder(importedPresetsDirPath(), kImported);
    loadFolder(userPresetsDirPath(), kMine);
    loadFolder(branded, kBranded);

    Preset original(m_catalog.default_state());
    original.id = kOriginalId;
    original.category = kOriginalFixed;
    original.caption = "Original";
    m_all.push_back(original);

    Preset lastEdits;
    lastEdits.id = kLastEditsId;
    lastEdits.category = kLastEditsFixed;
    lastEdits.caption = "Last Edits (Original)";
    m_all.push_back(lastEdits);
    // Needs the entry already in m_all, as it finds it there by id and fills it in place.
    update_last_edits();
}

void PresetsManager::loadFolder(const std::string& folder, const std::string& category) {
    const QStringList names =
        QDir(QString::fromStdString(folder)).entryList({"*.mvpreset"}, QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        // reload() makes the Original entry itself from the default state, so a file of this name
        // is passed over.
        if (name.compare("original.mvpreset", Qt::CaseInsensitive) == 0) {
            continue;
        }
        const std::string path = folder + "/" + name.toStdString();
        Preset preset;
        if (!preset.load(path, m_catalog)) {
            Logger::instance().log("*ERROR*", kTag, "Error loading preset", path);
            continue;
        }
        // The path doubles as the id: delete_preset removes the file by it, and favourites are
        // looked up by it.
        preset.id = path;
        preset.category = category;
        m_all.push_back(std::move(preset));
    }
}

// Refers to the live list, which reload, save_new_preset and delete_preset change; copy it to keep
// it across those calls.
const PresetsState& PresetsManager::get_all_presets() {
    ensure_loaded();
    return m_all;
}

// Gives the result of the last filter() call, less what was deleted since; loading alone does not
// fill it.
const PresetsState& PresetsManager::get_filtered_presets() {
    ensure_loaded();
    return m_filtered;
}

// Selects by category, narrows by film, adds the fixed entries and sorts. An unknown category
// takes no preset, which leaves at most the fixed entries.
PresetsState PresetsManager::filter(const std::string& category, const std::string& sort,
                                    const std::string& filmFilter) {
    ensure_loaded();
    SettingsStore& store = m_ui.settings();
    PresetsState result;
    for (const Preset& preset : m_all) {
        // The fixed entries are added further down by their own settings; taking them here as well
        // could list one twice.
        if (preset.category == kOriginalFixed || preset.category == kLastEditsFixed) {
            continue;
        }
        const bool taken = (category == "favorite_presets" && store.isFavoritePreset(preset.id)) ||
                           (category == "my_presets" && preset.category == kMine) ||
                           (category == "branded_presets" && preset.category == kBranded) ||
                           (category == "imported_presets" && preset.category == kImported);
        if (taken) {
            result.push_back(preset);
        }
    }
    if (!filmFilter.empty() && filmFilter != kAllFilms) {
        const auto& catalog = m_catalog;
        // With kNoFilm only presets without a film stay. With a film type, those without a film
        // go, even if a switched-off film still names a profile of that type.
        std::erase_if(result, [&](const Preset& preset) {
            if (filmFilter == kNoFilm) {
                return !filmOff(preset);
            }
            return filmOff(preset) ||
                   catalog.find_film_type(preset.state.film.profile.id) != filmFilter;
        });
    }
    const auto& listSettings = store.settings().ui.settings;
    // Added after the film filter, so the choice of film never hides these entries.
    for (const Preset& preset : m_all) {
        if ((preset.id == kOriginalId && listSettings.originalInList) ||
            (preset.id == kLastEditsId && listSettings.lastEditsInList)) {
            result.push_back(preset);
        }
    }
    sortPresets(result, sort);
    // Stored before it is published, so a subscriber that calls get_filtered_presets() already
    // sees the new list.
    m_filtered = result;
    m_filteredSubject.on_next(m_filtered);
    return result;
}

void PresetsManager::sortPresets(PresetsState& list, const std::string& sort) const {
    const int mode = sort_mode_index(sort);
    // An unknown sort key leaves the list in the order it was gathered.
    if (mode < 0) {
        return;
    }
    // Byte order of the UTF-8 texts; times are ten-digit seconds, so byte order is time order.
    // The labels name the order: "Newer First" (date_ascending) puts the newest first.
    const auto before = [mode](const Preset& a, const Preset& b) {
        // Entries captioned "Original" lead and the last edits follow, whatever the mode. A pair
        // that is equal in one test falls through to the next, which gives the consistent ordering
        // std::stable_sort requires.
        const bool aOriginal = a.caption == "Original";
        const bool bOriginal = b.caption == "Original";
        if (aOriginal != bOriginal) {
            return aOriginal;
        }
        const bool aLast = a.category == kLastEditsFixed;
        const bool bLast = b.category == kLastEditsFixed;
        if (aLast != bLast) {
            return aLast;
        }
        switch (mode) {
        case 0:
            return a.caption < b.caption;
        case 1:
            return a.caption > b.caption;
        case 2:
            // "1700000100" comes before "1700000000" here. An empty time is the smallest text, so
            // it goes last in this mode and first in the next.
            return a.time > b.time;
        default:
            return a.time < b.time;
        }
    };
    std::stable_sort(list.begin(), list.end(), before);
}

// Returns a copy, state included, so the result outlives later changes to m_all.
std::optional<Preset> PresetsManager::find_preset(const std::string& id) {
    ensure_loaded();
    for (const Preset& preset : m_all) {
        if (preset.id == id) {
            return preset;
        }
    }
    return std::nullopt;
}

// Refreshes the entry in place from the last-state file, or falls back to the default state when
// that cannot be read. m_hasLastEdits records which of the two it was, for is_original_preset.
void PresetsManager::update_last_edits() {
    const auto entry = std::find_if(m_all.begin(), m_all.end(),
                                    [](const Preset& p) { return p.id == kLastEditsId; });
    if (entry == m_all.end()) {
        return;
    }
    const auto& catalog = m_catalog;
    if (const auto last = morvanta::load_last_state(m_catalog)) {
        m_hasLastEdits = true;
        entry->state = *last;
        entry->caption = "Last Edits";
        // For this entry the creator text carries the film: its caption, or kNoFilm when the film
        // is off, has no id or is unknown to the catalogue.
        entry->creator = last->film.enabled && !last->film.profile.id.empty()
                             ? catalog.film_caption_by_id(last->film.profile.id)
                             : std::string();
        if (entry->creator.empty()) {
            entry->creator = kNoFilm;
        }
    } else {
        m_hasLastEdits = false;
        entry->state = catalog.default_state();
        entry->caption = "Last Edits (Original)";
        entry->creator.clear();
    }
}

// Fills in the caller's time and id as well. The saved preset joins m_all only; the filtered list
// gains it at the next filter().
bool PresetsManager::save_new_preset(Preset& preset) {
    ensure_loaded();
    const std::string key =
        preset.caption + QTime::currentTime().toString("HH:mm:ss").toStdString();
    preset.time = std::to_string(morvanta::utils::now_utc());
    std::string folder;
    if (preset.category == kMine) {
        folder = userPresetsDirPath();
    } else if (preset.category == kImported) {
        folder = importedPresetsDirPath();
    } else {
        Logger::instance().log("*ERROR*", kTag, "Invalid new preset type", preset.category);
        return false;
    }
    // A taken name gets a counter: the name depends only on the caption and the time of day.
    const std::string stem = folder + "/" + std::to_string(morvanta::fnv1a_64(key));
    // The caption "Portrait" saved at 14:05:09 hashes "Portrait14:05:09". The same caption saved
    // again within that second finds the name taken and gets "-1", then "-2".
    std::string path = stem + ".mvpreset";
    std::error_code ignored;
    // exists() gives false on an error too, so the loop ends and the save below reports the
    // trouble.
    for (int counter = 1; fs::exists(path, ignored); ++counter) {
        path = stem + "-" + std::to_string(counter) + ".mvpreset";
    }
    preset.id = path;
    if (!preset.save(path, m_catalog)) {
        Logger::instance().log("*ERROR*", kTag, "Could not save preset", path);
        return false;
    }
    Logger::instance().log("INFO", kTag, "Saved new preset", path);
    m_all.push_back(preset);
    return true;
}

// Returns 0 when deleted, 1 when there is no such file and 2 when it could not be removed. It does
// not consult is_deletable(), so the caller has to ask first. The filtered list is published in
// all three cases.
int PresetsManager::delete_preset(const std::string& id) {
    ensure_loaded();
    int result = 0;
    std::error_code error;
    if (!fs::is_regular_file(id, error)) {
        Logger::instance().log("WARNING", kTag, "Could not delete preset, file does not exist", id);
        result = 1;
    } else if (!fs::remove(id, error)) {
        Logger::instance().log("*ERROR*", kTag, "Could not delete preset file", id);
        result = 2;
    } else {
        // Reached only once the file is gone, so a failed removal keeps the preset in both lists.
        const auto sameId = [&id](const Preset& p) { return p.id == id; };
        std::erase_if(m_filtered, sameId);
        std::erase_if(m_all, sameId);
    }
    m_filteredSubject.on_next(m_filtered);
    return result;
}

bool PresetsManager::is_branded_preset(const std::string& id) {
    const auto preset = find_preset(id);
    return preset && preset->category == kBranded;
}

bool PresetsManager::is_fixed_preset(const std::string& id) {
    const auto preset = find_preset(id);
    return preset && (preset->category == kLastEditsFixed || preset->category == kOriginalFixed);
}

// The last edits count as original while no last state could be read, because the entry then holds
// the default state.
bool PresetsManager::is_original_preset(const std::string& id) {
    const auto preset = find_preset(id);
    return preset && (preset->id == kOriginalId || (preset->id == kLastEditsId && !m_hasLastEdits));
}

// An id that no preset has passes, as both lookups answer false for it.
bool PresetsManager::is_deletable(const std::string& id) {
    return !id.empty() && !is_branded_preset(id) && !is_fixed_preset(id);
}

// Unlike is_deletable, this accepts branded presets.
bool PresetsManager::is_editable(const std::string& id) {
    return !id.empty() && !is_fixed_preset(id);
}

namespace {

// The first match wins; -1 for an unknown key is what sortPresets tests for.
int indexOf(const PresetsManager::KeyLabels& list, const std::string& key) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A bad index is logged and gives an empty text instead of reading past the list.
std::string keyAt(const PresetsManager::KeyLabels& list, int index, const char* complaint) {
    if (index < 0 || index >= static_cast<int>(list.size())) {
        Logger::instance().log("*ERROR*", kTag, complaint, index);
        return {};
    }
    return list[static_cast<std::size_t>(index)].first;
}

// Keeps the list's order, so a key's position here equals the index that indexOf returns and keyAt
// accepts.
std::vector<std::string> keysOf(const PresetsManager::KeyLabels& list) {
    std::vector<std::string> keys;
    for (const auto& [key, label] : list) {
        keys.push_back(key);
    }
    return keys;
}

} // namespace

int PresetsManager::sort_mode_index(const std::string& key) const {
    return indexOf(m_sortModes, key);
}

std::string PresetsManager::sort_mode_at(int index) const {
    return keyAt(m_sortModes, index, "Sort Index is invalid");
}

int PresetsManager::category_index(const std::string& key) const {
    return indexOf(m_categories, key);
}

std::string PresetsManager::category_at(int index) const {
    return keyAt(m_categories, index, "Category Index is invalid");
}

std::vector<std::string> PresetsManager::sort_mode_keys() const {
    return keysOf(m_sortModes);
}

std::vector<std::string> PresetsManager::category_keys() const {
    return keysOf(m_categories);
}

// Filters and publishes on each state received, without checking whether the selection changed.
void PresetsManager::on_ui_state(const UIState& state) {
    const auto& selection = state.editor.selection;
    filter(selection.presetCategory, selection.presetSorting, selection.filmFilter);
}

void PresetsManager::on_edit_manager_event(int) {
    // Nothing to refresh before the first load, since reload() reads the last edits itself.
    if (!m_loaded) {
        return;
    }
    update_last_edits();
    // The event carries no UI state, so the current selection comes from the settings store.
    const auto& selection = m_ui.settings().settings().ui.editor.selection;
    filter(selection.presetCategory, selection.presetSorting, selection.filmFilter);
}
