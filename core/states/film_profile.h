// The film records: the film stock with its push or pull and built-in compression (also the type
// of the print paper), the separate film compression part, and the black and white point
// expansion.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/cut.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/names.h"
#include "core/states/profile_ref.h"

#include <cstdint>

namespace morvanta::states {

struct FilmProfile {
    bool include = true;
    bool enabled = true;
    // Set, with profile.normalize, from the print medium when a print profile is bound.
    bool compensate_paper = false;
    // Push (positive) or pull (negative) in stops.
    float iso_index = 0.0f;
    // Never stored: a record read from a file keeps its own.
    MappedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    bool compression_enabled = true;
    MappedValue compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    ProfileRef profile;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(iso_index), CEREAL_NVP(compression_impact),
           CEREAL_NVP(compression_enabled), CEREAL_NVP(profile));
        member_since(ar, version, 2, "compensate_paper", compensate_paper);
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FilmProfile, morvanta::class_version::kFilmProfile)

namespace morvanta::states {

struct FilmCompression {
    bool include = true;
    bool enabled = false;
    MappedValue impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Cut white_point{100.0f, 50.0f, 120.0f};
    MappedValue range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
    MappedValue color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(impact), CEREAL_NVP(white_point), CEREAL_NVP(range),
           CEREAL_NVP(color_density));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FilmCompression, morvanta::class_version::kFilmCompression)

namespace morvanta::states {

struct Expand {
    // How the expanded image is blended over its input; stored flattened into the record.
    struct Value {
        // An MVNT_BlendingMode; the tool offers the "Color Mode" options, a preset may hold any.
        std::int32_t mode = 0;
        // Blend opacity.
        float impact = 1.0f;
    };

    // Stored levels; nothing acts on them.
    struct Clipping {
        float low = 0.001f;
        float high = 0.001f;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(low), CEREAL_NVP(high));
        }
    };

    bool include = true;
    bool enabled = true;
    // Stored switch for automatic points; nothing acts on it.
    bool auto_enabled = false;
    // The kernel takes the two points' values divided by 100.
    Cut blacks{0.0f, -20.0f, 30.0f};
    Cut whites{100.0f, 30.0f, 120.0f};
    Value value;
    Clipping clipping;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(auto_enabled), CEREAL_NVP(blacks), CEREAL_NVP(whites),
           cereal::make_nvp("value.mode", value.mode),
           cereal::make_nvp("value.impact", value.impact), CEREAL_NVP(clipping));
        if constexpr (Archive::is_loading::value) {
            fall_back_if_unknown("value.mode", value.mode, 0, names::is_blending_mode(value.mode));
        }
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Expand, morvanta::class_version::kExpand)
