// The export switches of the edit state: which effects an export would carry. They are stored,
// copied and read with the state; nothing in the program acts on them.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"

#include <cstdint>

namespace morvanta::states {

struct Export {
    std::int32_t resolution = 1;
    bool grain = false;
    bool bloom = false;
    bool halation = false;
    bool vignette = false;
    bool film_damage = false;
    bool auto_expand = false;
    bool film_breath = false;
    bool gate_weave = false;
    bool overscan = false;
    bool camera_profile = true;
    bool film_compression = true;
    bool developer = true;

    // Flat members whose keys hold a dot; the switches added later come last.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(cereal::make_nvp("options.resolution", resolution),
           cereal::make_nvp("enabled.grain", grain), cereal::make_nvp("enabled.bloom", bloom),
           cereal::make_nvp("enabled.halation", halation),
           cereal::make_nvp("enabled.vignette", vignette),
           cereal::make_nvp("enabled.auto_expand", auto_expand),
           cereal::make_nvp("enabled.film_breath", film_breath),
           cereal::make_nvp("enabled.gate_weave", gate_weave),
           cereal::make_nvp("enabled.camera_profile", camera_profile));
        member_since(ar, version, 3, "enabled.film_damage", film_damage);
        member_since(ar, version, 3, "enabled.film_compression", film_compression);
        member_since(ar, version, 3, "enabled.developer", developer);
        member_since(ar, version, 4, "enabled.overscan", overscan);
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Export, morvanta::class_version::kExport)
