/*
 * Answers the presets' questions from the film catalogue it refers to, partly by walking its list
 * of films and partly by passing the call on. It holds no data of its own, so each answer reflects
 * the catalogue at the time of the call.
 */
#include "presets/core_assets_preset_catalog.h"

#include "platform/core_assets_manager.h"

namespace morvanta {

using platform::CoreAssetsManager;

std::string CoreAssetsPresetCatalog::film_caption_by_id(const std::string& id) const {
    for (const auto& film : m_films.state().films) {
        if (film.id == id) {
            return film.caption;
        }
    }
    return {};
}

std::string CoreAssetsPresetCatalog::print_caption_by_id(const std::string& id) const {
    return m_films.print_caption_by_id(id);
}

std::string CoreAssetsPresetCatalog::find_film_type(const std::string& id) const {
    return m_films.find_film_type(id);
}

// An id already in the state wins over the caption. For films the first record with that caption
// is taken, and an unknown caption leaves the id empty. Must run before bind_profiles, which works
// from the ids.
void CoreAssetsPresetCatalog::resolve_profile_ids(State& state, const std::string& film_caption,
                                                  const std::string& print_caption) const {
    auto& film = state.film.profile;
    if (film.id.empty() && !film_caption.empty()) {
        for (const auto& record : m_films.state().films) {
            if (record.caption == film_caption) {
                film.id = record.id;
                break;
            }
        }
    }
    auto& print = state.print_options.print_media.profile;
    if (print.id.empty() && !print_caption.empty()) {
        print.id = m_films.print_id_by_caption(print_caption);
    }
}

void CoreAssetsPresetCatalog::bind_profiles(State& state) const {
    CoreAssetsManager::bind_profiles(m_films, state);
}

State CoreAssetsPresetCatalog::default_state() const {
    State state;
    make_default_state(state, m_films);
    return state;
}

} // namespace morvanta
