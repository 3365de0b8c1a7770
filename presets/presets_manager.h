// The keeper of the film presets: reads the imported, user and shipped preset folders once, adds
// the built-in "Original" and "Last Edits" entries, builds the visible list (category, film
// filter, sort order) and publishes it, saves new presets and deletes preset files. GUI thread.
#pragma once

#include "app/ui_state_manager.h"
#include "core/rx/subject.h"
#include "presets/preset.h"
#include "presets/preset_catalog.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

using PresetsState = std::vector<morvanta::Preset>;

class PresetsManager {
public:
    static constexpr const char* kOriginalId = "::morvanta.original::";
    static constexpr const char* kLastEditsId = "::morvanta.last_edits::";
    static constexpr const char* kBranded = "branded_preset";
    static constexpr const char* kMine = "my_preset";
    static constexpr const char* kImported = "imported_preset";
    static constexpr const char* kLastEditsFixed = "last_edits_fixed";
    static constexpr const char* kOriginalFixed = "original_fixed";
    static constexpr const char* kAllFilms = "All Films";
    static constexpr const char* kNoFilm = "No Film";
    static constexpr const char* kDefaultSort = "name_ascending";
    static constexpr const char* kDefaultCategory = "branded_presets";

    using KeyLabels = std::vector<std::pair<std::string, std::string>>;

    // Subscribes to the store's UI state: each emission refilters. The presets are read and
    // written over `catalog`, which must outlive it. The shipped presets come from `brandedDir`
    // when given, else from brandedPresetsDirPath().
    PresetsManager(UIStateManager& ui, const morvanta::PresetCatalog& catalog,
                   std::string brandedDir = {});

    // The UI state store it was made over, for what shows its presets.
    UIStateManager& ui() const { return m_ui; }
    const morvanta::PresetCatalog& catalog() const { return m_catalog; }

    // Refreshes "Last Edits" and refilters on each value once the folders are read (the edit
    // manager emits when an image was opened).
    void observe_load_started(const morvanta::rx::Observable<int>& loadStarted);

    void ensure_loaded();
    const PresetsState& get_all_presets();
    const PresetsState& get_filtered_presets();
    PresetsState filter(const std::string& category, const std::string& sort,
                        const std::string& filmFilter);
    std::optional<morvanta::Preset> find_preset(const std::string& id);
    void update_last_edits();
    // Saves into the user or imported folder under a new name (never over another preset); the
    // preset gets its id (path) and time. False for another category or a failed write.
    bool save_new_preset(morvanta::Preset& preset);
    // 0 deleted, 1 no such file, 2 not removed. Always publishes the visible list.
    int delete_preset(const std::string& id);

    bool is_branded_preset(const std::string& id);
    bool is_fixed_preset(const std::string& id);
    bool is_original_preset(const std::string& id);
    bool is_deletable(const std::string& id);
    bool is_editable(const std::string& id);

    int sort_mode_index(const std::string& key) const;
    std::string sort_mode_at(int index) const;
    int category_index(const std::string& key) const;
    std::string category_at(int index) const;
    const KeyLabels& sort_modes() const { return m_sortModes; }
    const KeyLabels& categories() const { return m_categories; }
    std::vector<std::string> sort_mode_keys() const;
    std::vector<std::string> category_keys() const;

    morvanta::rx::Observable<PresetsState> filteredObservable() const {
        return m_filteredSubject.observable();
    }

private:
    void reload();
    void loadFolder(const std::string& folder, const std::string& category);
    void sortPresets(PresetsState& list, const std::string& sort) const;
    void on_ui_state(const UIState& state);
    void on_edit_manager_event(int index);

    UIStateManager& m_ui;
    const morvanta::PresetCatalog& m_catalog;
    std::string m_brandedDir;
    morvanta::rx::CompositeDisposable m_subscriptions;
    PresetsState m_all;
    PresetsState m_filtered;
    bool m_loaded = false;
    bool m_hasLastEdits = false;
    morvanta::rx::PublishSubject<PresetsState> m_filteredSubject;
    KeyLabels m_sortModes;
    KeyLabels m_categories;
};
