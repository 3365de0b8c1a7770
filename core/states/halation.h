// The halation settings of the edit state: which brightness range emits, how far the glow
// diffuses and how strongly it is laid over the image. Compared tolerantly to find its preset.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/mask_view.h"

#include <cstdint>

namespace morvanta::states {

struct Halation {
    // The brightness range that emits halation; a nested group without a class version.
    struct Exposure {
        // Not shown by any tool.
        MappedValue threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
        // "Source Limiter".
        MappedValue low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
        // "Background Gain".
        MappedValue high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(threshold), CEREAL_NVP(low), CEREAL_NVP(high));
        }
    };

    bool include = true;
    bool enabled = false;
    // Image height in pixels that the diffusion radii refer to.
    float basic_size = 1080.0f;
    MaskView mask_view;
    Exposure exposure;
    MappedValue local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
    MappedValue hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // "Amplify".
    MappedValue power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
    MappedValue smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // "Blue Comp.".
    MappedValue blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    MappedValue global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
    // "Impact".
    MappedValue opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    // basic_size exactly, the sliders within their left-operand tolerance; the switches and the
    // mask display are ignored, so a preset is recognised whether it is on or showing its mask.
    bool operator==(const Halation& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(basic_size), CEREAL_NVP(mask_view), CEREAL_NVP(exposure),
           CEREAL_NVP(local_diffusion), CEREAL_NVP(hue), CEREAL_NVP(power),
           CEREAL_NVP(blue_compensation), CEREAL_NVP(global_diffusion), CEREAL_NVP(opacity));
        member_since(ar, version, 2, "smoothness", smoothness);
        if constexpr (Archive::is_loading::value) {
            clamp_loaded();
        }
    }

private:
    // The working height divides the radii and the sliders set blur radii and gains, so what a
    // document gives is kept within their ranges.
    void clamp_loaded();
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Halation, morvanta::class_version::kHalation)
