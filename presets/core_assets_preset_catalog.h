// The presets' view of the editor's film profile catalogue (platform::CoreAssetsManager).
#pragma once

#include "presets/preset_catalog.h"

namespace morvanta {

class CoreAssetsPresetCatalog final : public PresetCatalog {
public:
    std::string film_caption_by_id(const std::string& id) const override;
    std::string print_caption_by_id(const std::string& id) const override;
    std::string find_film_type(const std::string& id) const override;
    void resolve_profile_ids(State& state, const std::string& film_caption,
                             const std::string& print_caption) const override;
    void bind_profiles(State& state) const override;
    State default_state() const override;
};

} // namespace morvanta
