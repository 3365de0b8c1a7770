// The print (paper) side of the film look: the print stock, the printing light and contrast, the
// enlarger's colour head and the split toning.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/film_profile.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/names.h"

#include <cstdint>

namespace morvanta::states {

struct ColorHead {
    // Written with version 0: it has no registered version.
    struct Blending {
        // An MVNT_BlendingMode, stored only: the kernel's mode follows preserve_density.
        std::int32_t mode = 0;
        MappedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t) {
            ar(CEREAL_NVP(mode), CEREAL_NVP(opacity));
            if constexpr (Archive::is_loading::value) {
                fall_back_if_unknown("color_head.blending.mode", mode, 0,
                                     names::is_blending_mode(mode));
            }
        }
    };

    bool include = true;
    bool enabled = false;
    MappedValue yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    MappedValue magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    MappedValue cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    MappedValue preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Blending blending;
    // The kernel blends in colour mode when set, normally when not.
    bool preserve_density = false;
    // "Gang": the three colour sliders move together.
    bool colors_gang = false;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(yellow), CEREAL_NVP(magenta), CEREAL_NVP(cyan),
           CEREAL_NVP(preserve_exposure), CEREAL_NVP(blending), CEREAL_NVP(preserve_density),
           CEREAL_NVP(colors_gang));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::ColorHead, morvanta::class_version::kColorHead)

namespace morvanta::states {

// Has no include flag: it runs inside the colour head.
struct SplitToning {
    bool enabled = false;
    MappedValue shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    MappedValue midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
    MappedValue highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(shadows), CEREAL_NVP(midtones), CEREAL_NVP(highlights));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::SplitToning, morvanta::class_version::kSplitToning)

namespace morvanta::states {

struct Print {
    // The values of MVNT_PrintExposureModel.
    static constexpr std::int32_t kContrastPrintModel = 100;
    static constexpr std::int32_t kNormalPrintModel = 200;

    // print_media starts as a film profile without its built-in compression.
    Print();

    bool include = true;
    bool enabled = true;
    // Set from the print medium when the print profile is bound.
    bool cineon_print_space = false;
    // The print stock: its profile is the print profile, its iso_index the "Target White".
    FilmProfile print_media;
    float print_density = 4.0f;
    // Printing light in stops.
    float exposure = 0.0f;
    MappedValue tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
    MappedValue color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
    MappedValue saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // "Analogue Range Limiter".
    bool print_film_emulation = false;
    // Any value but the contrast model prints with the normal tables, so every stored value reads.
    std::int32_t print_model = kNormalPrintModel;
    ColorHead color_head;
    SplitToning toning;

    // Version 5 has the members of version 4.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(print_density), CEREAL_NVP(exposure),
           CEREAL_NVP(tonal_contrast), CEREAL_NVP(color_density), CEREAL_NVP(saturation),
           CEREAL_NVP(print_film_emulation), CEREAL_NVP(print_model));
        ar(CEREAL_NVP(color_head));
        member_since(ar, version, 2, "cineon_print_space", cineon_print_space);
        member_since(ar, version, 3, "print_media", print_media);
        member_since(ar, version, 4, "toning", toning);
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Print, morvanta::class_version::kPrint)
