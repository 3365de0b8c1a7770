#include "presets/core_assets_preset_catalog.h"

#include "platform/core_assets_manager.h"

#include <atomic>

namespace morvanta {

namespace {

using platform::CoreAssetsManager;

std::atomic<const PresetCatalog*> installed{nullptr};

} // namespace

const PresetCatalog& preset_catalog() {
    static const CoreAssetsPresetCatalog editor;
    const PresetCatalog* catalog = installed.load();
    return catalog ? *catalog : editor;
}

void set_preset_catalog(const PresetCatalog* catalog) {
    installed = catalog;
}

std::string CoreAssetsPresetCatalog::film_caption_by_id(const std::string& id) const {
    for (const auto& film : CoreAssetsManager::instance().state().films) {
        if (film.id == id) {
            return film.caption;
        }
    }
    return {};
}

std::string CoreAssetsPresetCatalog::print_caption_by_id(const std::string& id) const {
    return CoreAssetsManager::instance().print_caption_by_id(id);
}

std::string CoreAssetsPresetCatalog::find_film_type(const std::string& id) const {
    return CoreAssetsManager::instance().find_film_type(id);
}

void CoreAssetsPresetCatalog::resolve_profile_ids(State& state, const std::string& film_caption,
                                                  const std::string& print_caption) const {
    auto& film = state.film.profile;
    if (film.id.empty() && !film_caption.empty()) {
        for (const auto& record : CoreAssetsManager::instance().state().films) {
            if (record.caption == film_caption) {
                film.id = record.id;
                break;
            }
        }
    }
    auto& print = state.print_options.print_media.profile;
    if (print.id.empty() && !print_caption.empty()) {
        print.id = CoreAssetsManager::instance().print_id_by_caption(print_caption);
    }
}

void CoreAssetsPresetCatalog::bind_profiles(State& state) const {
    CoreAssetsManager::bind_profiles(CoreAssetsManager::instance(), state);
}

State CoreAssetsPresetCatalog::default_state() const {
    State state;
    make_default_state(state, CoreAssetsManager::instance());
    return state;
}

} // namespace morvanta
