// The vignette settings of the edit state: an elliptical exposure gradient around a centre that
// the user places in frame coordinates from -1 to 1.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/mask_view.h"

#include <cstdint>

namespace morvanta::states {

struct Vignette {
    // Two unnamed sliders: the archive names them "value0" and "value1", and reading takes them
    // by position whatever their names.
    struct Gradient {
        // "Size".
        MappedValue size{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
        // "Feather".
        MappedValue feather{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar) {
            ar(size, feather);
        }
    };

    struct Position {
        // "Position X" and "Position Y", unnamed like the gradient's sliders.
        struct Coord {
            float x = 0.0f;
            float y = 0.0f;

            template <class Archive>
            void serialize(Archive& ar) {
                ar(x, y);
            }
        };

        Coord coord;
        // Stored; nothing sets it.
        bool in_progress = false;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(coord), CEREAL_NVP(in_progress));
        }
    };

    bool include = true;
    bool enabled = false;
    // No tool shows the vignette's mask.
    MaskView mask_view;
    Gradient gradient;
    // In stops.
    MappedValue exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
    Position position;
    // "Aspect Ratio".
    MappedValue ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
    // No tool changes it.
    MappedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(mask_view), CEREAL_NVP(gradient), CEREAL_NVP(exposure),
           CEREAL_NVP(position), CEREAL_NVP(ratio), CEREAL_NVP(opacity));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Vignette, morvanta::class_version::kVignette)
