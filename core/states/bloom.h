// The bloom record: the soft glow that spreads from the bright parts of the image. A plain
// value; the bloom passes read their copy of it.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/mask_view.h"

#include <cstdint>

namespace morvanta::states {

struct Bloom {
    struct EdgesMask {
        float edge_radius = 5.0f;
        float edge_width = 4.0f;
        float edge_strength = 2.0f;
        MappedValue details_radius{50, 0, 100, 0, 1};

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(edge_radius), CEREAL_NVP(edge_width), CEREAL_NVP(edge_strength),
               CEREAL_NVP(details_radius));
        }
    };

    // The "Highlights" slider as a bare position in its range.
    struct Thresholds {
        float upper_value = 80.0f;
        float min = 0.0f;
        float max = 100.0f;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(upper_value), CEREAL_NVP(min), CEREAL_NVP(max));
        }
    };

    struct InverseMask {
        float edge_radius = 32.0f;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(edge_radius));
        }
    };

    struct Emitter {
        Thresholds thresholds;
        MappedValue diffusion_amount{70, 0, 100, 0, 1};
        MappedValue brightness_amplify{50, 0, 100, 0, 1.1f};
        InverseMask inverse_mask;

        // The emitter's radius: 12 times the mapped diffusion amount.
        float diffusion_radius() const;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(thresholds), CEREAL_NVP(diffusion_amount), CEREAL_NVP(brightness_amplify),
               CEREAL_NVP(inverse_mask));
        }
    };

    bool include = true;
    bool enabled = false;
    // Height of the working copy the bloom is computed on; the image is never enlarged.
    float basic_size = 1080.0f;
    MaskView mask_view;
    MappedValue lights_mask_level{100, 0, 100, 0, 1};
    EdgesMask edges_mask;
    Emitter bloom;
    MappedValue falloff{30, 0, 100, 0, 1};
    MappedValue saturation{100, 0, 100, 0, 1};
    MappedValue impact{60, 0, 100, 0, 1};

    // The radius of the fast blur: 36 times the mapped diffusion amount.
    float diffusion_blur_radius() const;

    // Compares the look only: include, enabled and mask_view take no part, so switching the
    // bloom off or showing its mask keeps the preset it matches.
    bool operator==(const Bloom& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(mask_view), CEREAL_NVP(basic_size),
           CEREAL_NVP(lights_mask_level), CEREAL_NVP(edges_mask), CEREAL_NVP(bloom),
           CEREAL_NVP(falloff), CEREAL_NVP(saturation), CEREAL_NVP(impact));
        if constexpr (Archive::is_loading::value) {
            clamp_loaded();
        }
    }

private:
    // Values that size the working copy or set blur radii stay within their ranges.
    void clamp_loaded();
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Bloom, morvanta::class_version::kBloom)
