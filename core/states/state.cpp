/*
 * Binds the film, camera and print references of a State to packages found through a catalogue,
 * and builds the default look from those bindings. Where a package is due, a bind method takes the
 * folders from the catalogue and asks check_package; a refusal empties local_path and leaves
 * is_exist false. The print binding also writes flags into the film and print records, and
 * print_options.enabled decides which entry supplies them. make_default_state therefore binds
 * first and switches the print stage off afterwards.
 */
#include "core/states/state.h"

#include "core/states/film_resource_source.h"
#include "core/states/print_media_registry.h"

#include <vector>

namespace morvanta {

namespace {

// A reference bound to no package: nothing of what it held (perhaps read from a document) may
// name a file any more.
void drop_package(states::ProfileRef& reference) {
    reference.local_path.clear();
    reference.is_exist = false;
}

void copy_print_media_flags(State& state, const states::PrintMediaEntry& entry) {
    // Written to the film reference, not the print one: the medium decides whether the film
    // profile is normalised. bind_film_profile leaves this flag alone, so choosing another film
    // keeps it.
    state.film.profile.normalize = entry.normalize_film;
    state.film.compensate_paper = entry.compensate_paper;
    state.print_options.cineon_print_space = entry.cineon_print_space;
}

// A stored medium: its package inside the container, or no package at all.
void bind_stored_print_media(states::ProfileRef& reference, const states::PrintMediaEntry& entry,
                             const states::ProfileCatalog& catalogue) {
    reference.cache_dir_path = catalogue.print_luts_cache_dir();
    // With an empty storage folder, full_path() returns the entry's file alone, its separators
    // converted.
    reference.storage_dir_path = entry.use_storage_dir ? catalogue.container_dir() : std::string();
    reference.set_profile(entry.id, entry.file);
    // Set before the check so that drop_package has the last word: a refused package ends with
    // is_exist false and no path, but keeps its id and folders.
    reference.is_exist = true;
    if (catalogue.check_package(entry.file).code) {
        drop_package(reference);
    }
}

bool has_package(const states::PrintMediaEntry& entry) {
    return !entry.builtin && !entry.file.empty();
}

} // namespace

Error State::bind_film_profile(const std::string& id, const states::ProfileCatalog& catalogue) {
    states::ProfileRef& reference = film.profile;
    reference.id = id;
    reference.cache_dir_path = catalogue.film_luts_cache_dir();
    reference.storage_dir_path = catalogue.container_dir();
    auto stored = catalogue.get_film_profile(id);
    if (!stored) {
        drop_package(reference);
        return stored.error();
    }
    reference.set_profile(*stored);
    const Error access = catalogue.check_package(reference.local_path);
    reference.is_exist = !access.code;
    if (access.code) {
        reference.local_path.clear();
    }
    return {};
}

Error State::bind_camera_profile(const std::string& id, const states::ProfileCatalog& catalogue) {
    states::ProfileRef& reference = input.camera.profile;
    reference.id = id;
    reference.cache_dir_path = catalogue.camera_luts_cache_dir();
    reference.storage_dir_path = catalogue.container_dir();
    // Cleared before the empty-id test, so choosing no camera also removes the previous camera's
    // package.
    drop_package(reference);
    if (id.empty()) {
        return {};
    }
    reference.set_profile(id, catalogue.camera_package(id));
    reference.is_exist = !catalogue.check_package(reference.local_path).code;
    if (!reference.is_exist) {
        reference.local_path.clear();
    }
    return {};
}

Error State::bind_print_profile(const std::string& id, const states::ProfileCatalog& catalogue) {
    const std::vector<states::PrintMediaEntry> media = catalogue.print_media();
    states::ProfileRef& reference = print_options.print_media.profile;
    reference.id = id;
    const states::PrintMediaEntry* entry = states::find_print_media(media, id);

    if (!print_options.enabled) {
        // The flags of the first entry whatever the id; the paths still follow the id.
        if (entry != nullptr && has_package(*entry)) {
            bind_stored_print_media(reference, *entry, catalogue);
        } else {
            drop_package(reference);
            reference.cache_dir_path.clear();
            reference.storage_dir_path.clear();
        }
        // With media {A, B} and id B while the stage is off, the paths are B's but the flags are
        // A's. An empty list leaves the flags as they were.
        if (!media.empty()) {
            copy_print_media_flags(*this, media.front());
        }
        return {};
    }
    if (entry == nullptr) {
        drop_package(reference);
        reference.cache_dir_path.clear();
        reference.storage_dir_path.clear();
        return {};
    }
    if (has_package(*entry)) {
        bind_stored_print_media(reference, *entry, catalogue);
    } else {
        // The whole reference is reset, so the old folders, path and hash go together.
        reference = states::ProfileRef{};
        // Taken from the entry, not the parameter: make_default_state passes this reference's own
        // id, which the reset above has just emptied.
        reference.id = entry->id;
    }
    copy_print_media_flags(*this, *entry);
    return {};
}

void State::clear_profile_paths() {
    for (states::ProfileRef* reference :
         {&film.profile, &print_options.print_media.profile, &input.camera.profile}) {
        reference->cache_dir_path.clear();
        reference->storage_dir_path.clear();
    }
}

State& make_default_state(State& state, const states::ProfileCatalog& catalogue) {
    // Assigned, never overwritten with bytes: the records hold strings, lists and locks.
    state = State{};
    state.enabled = true;

    state.input.include = true;
    state.input.enabled = true;
    for (bool* include : {&state.film.include, &state.expand.include, &state.grain_options.include,
                          &state.halation_options.include, &state.bloom_options.include,
                          &state.film_damage.include}) {
        *include = true;
    }
    for (bool* enabled : {&state.film.enabled, &state.expand.enabled, &state.grain_options.enabled,
                          &state.halation_options.enabled, &state.bloom_options.enabled,
                          &state.film_damage.enabled}) {
        *enabled = false;
    }
    // Unlike the stages above, these two are not included. A record not named in this function
    // keeps its own defaults, as the vignette does with include true and enabled false.
    state.film_breath.include = false;
    state.film_breath.enabled = false;
    state.gate_weave.include = false;
    state.gate_weave.enabled = false;

    // The print stage is still on here, so the print binding copies the default medium's flags.
    state.film.profile.id = std::string(states::kDefaultFilmProfileId);
    state.print_options.print_media.profile.id = std::string(states::kDefaultPrintMediaId);
    state.bind_film_profile(state.film.profile.id, catalogue);
    state.bind_print_profile(state.print_options.print_media.profile.id, catalogue);

    // The pipeline's stream input lists this space first (its index 0), made by the same call:
    // the states sit below the pipeline and cannot ask it.
    state.input.space = states::ColorSpace::pass_through();

    state.print_options.include = true;
    // Has to follow bind_print_profile: with the stage already off, the flags would come from the
    // first entry of the list instead of the default medium.
    state.print_options.enabled = false;

    const states::FilmResourceSource* source = states::film_resource_source();
    // Without a source, or with damage_kinds unset, no kind is added and the rest of the default
    // look still stands.
    if (source != nullptr && source->damage_kinds != nullptr) {
        for (const states::PatchState& kind : source->damage_kinds()) {
            state.film_damage.set_damage_type(kind);
        }
    }
    return state;
}

} // namespace morvanta
