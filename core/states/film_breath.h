// The film breath settings: a slow exposure, contrast and colour flicker over a sequence of
// frames. Stored, copied and read with the state, but its stage is never built (include false).
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cstdint>

namespace morvanta::states {

struct FilmBreath {
    // Nothing sets it, so a preset that switches the breath on leaves the image alone.
    bool include = false;
    bool enabled = false;
    std::int32_t period = 3;
    std::int32_t length = 24;
    MappedValue exposure{10.0f, 0.0f, 100.0f, 0.0f, 0.2f};
    MappedValue contrast{10.0f, 0.0f, 100.0f, 0.0f, 4.0f};
    MappedValue color{10.0f, 0.0f, 100.0f, 0.0f, 5.0f};
    MappedValue impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(period), CEREAL_NVP(length), CEREAL_NVP(exposure),
           CEREAL_NVP(contrast), CEREAL_NVP(color), CEREAL_NVP(impact));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::FilmBreath, morvanta::class_version::kFilmBreath)
