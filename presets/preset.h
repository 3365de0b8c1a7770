// One film preset in memory: the whole processing state with the texts that name and place it.
// A plain value, copied into lists, emissions and commands.
#pragma once

#include "core/states/state.h"
#include "presets/preset_impl.h"

#include <optional>
#include <string>

namespace morvanta {

class PresetCatalog;

struct Preset {
    using Profile = PresetProfile;

    // The constructor defaults of every record (not the application's default look).
    Preset() = default;
    explicit Preset(const State& from)
        : state(from) {}

    // Fills state, caption, creator and time from the file; on failure nothing changes. The
    // state's profile references are bound again from their ids (an older file's captions fill
    // missing ids first). id and category stay.
    bool load(const std::string& path, const PresetCatalog& catalog);
    // Writes state, caption, creator and time, with the profiles' captions `catalog` gives;
    // false when the file was not written.
    bool save(const std::string& path, const PresetCatalog& catalog) const;

    State state;
    std::string caption;
    std::string creator;
    std::string time;
    std::string id;       // the file's path, or a built-in entry's id
    std::string category; // where it came from (see PresetsManager)
};

// The last-state preset's state, bound to the user's profiles; none when it cannot be read.
std::optional<State> load_last_state(const PresetCatalog& catalog);

} // namespace morvanta
