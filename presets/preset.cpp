/*
 * Moves presets between memory and their files, with the catalogue translating between profile ids
 * and captions. Loading builds the state aside, completes and binds it, and only then assigns the
 * members.
 */
#include "presets/preset.h"

#include "app/app_paths.h"
#include "presets/preset_catalog.h"

namespace morvanta {

bool Preset::load(const std::string& path, const PresetCatalog& catalog) {
    const auto file = impl::read_preset_file(path);
    if (!file) {
        return false;
    }
    const impl::PresetImpl& read = **file;
    State loaded = read.get_state();
    // Ids first, then binding: a profile known only by its caption has no id to bind from until
    // this has run.
    catalog.resolve_profile_ids(loaded, read.film.caption, read.print.caption);
    catalog.bind_profiles(loaded);
    state = std::move(loaded);
    caption = read.caption;
    creator = read.creator;
    time = read.time;
    return true;
}

bool Preset::save(const std::string& path, const PresetCatalog& catalog) const {
    const auto file = impl::make_preset_impl();
    // The empty fourth text is the image, which a Preset does not hold.
    file->set_header({caption, creator, time, "", catalog.film_caption_by_id(state.film.profile.id),
                      catalog.print_caption_by_id(state.print_options.print_media.profile.id)});
    file->set_state(state);
    // A code of zero means success.
    return !impl::write_preset_file(file, path).code;
}

std::optional<State> load_last_state(const PresetCatalog& catalog) {
    Preset preset;
    if (!preset.load(lastStatePresetPath(), catalog)) {
        return std::nullopt;
    }
    return preset.state;
}

} // namespace morvanta
