// The output settings of the edit state: the conversion into the output colour space, the
// strength of the whole look ("Total impact"), the false-colour and clipping view overlays, and the
// profile Apply writes the image in.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cereal/types/string.hpp>

#include <cstdint>
#include <string>

namespace morvanta::states {

struct FalseColors {
    bool include = true;
    // Shows the false-colour view; also switches the colour-space conversions around it.
    bool enabled = false;
    // Draws the legend beside the view.
    bool scale_enabled = true;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled));
        member_since(ar, version, 2, "scale_enabled", scale_enabled);
    }
};

struct ClippingColors {
    bool include = true;
    bool enabled = false;
    // The clipping levels belong to the program: never written, so never read from a file.
    float low = 5.0f / 255.0f;
    float high = 250.0f / 255.0f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled));
    }
};

struct Output {
    bool include = true;
    // The conversion into the output colour space runs.
    bool space_active = true;
    FalseColors false_colors;
    ClippingColors clipping_colors;
    // "Total impact".
    MappedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // The ICC profile Apply converts to and embeds, by the name the profile manager lists it
    // under; empty: the image's own profile ("Same as input").
    std::string color_profile;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(false_colors), CEREAL_NVP(opacity));
        member_since(ar, version, 2, "space_active", space_active);
        member_since(ar, version, 3, "clipping_colors", clipping_colors);
        member_since(ar, version, 5, "color_profile", color_profile);
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FalseColors, morvanta::class_version::kFalseColors)
CEREAL_CLASS_VERSION(morvanta::states::ClippingColors, morvanta::class_version::kClippingColors)
CEREAL_CLASS_VERSION(morvanta::states::Output, morvanta::class_version::kOutput)
