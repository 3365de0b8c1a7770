// The presets' view of the editor's film profile catalogue (platform::CoreAssetsManager).
#pragma once

#include "presets/preset_catalog.h"

namespace morvanta {

namespace platform {
class CoreAssetsManager;
}

class CoreAssetsPresetCatalog final : public PresetCatalog {
public:
    // Reads `films`, which must outlive it.
    explicit CoreAssetsPresetCatalog(const platform::CoreAssetsManager& films)
        : m_films(films) {}

    std::string film_caption_by_id(const std::string& id) const override;
    std::string print_caption_by_id(const std::string& id) const override;
    std::string find_film_type(const std::string& id) const override;
    void resolve_profile_ids(State& state, const std::string& film_caption,
                             const std::string& print_caption) const override;
    void bind_profiles(State& state) const override;
    State default_state() const override;

private:
    const platform::CoreAssetsManager& m_films;
};

} // namespace morvanta
