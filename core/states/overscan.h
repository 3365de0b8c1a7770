// The overscan record: which film gate frames the image, its shape and perforations, and how
// the frame is scaled, zoomed, moved, exposed and defocused. Copies lock both records together.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cereal/types/string.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace morvanta::states {

struct Overscan {
    // The default gate, used when the gate repository does not hold it.
    static constexpr const char* kDefaultGateId = "film_gates_academy_super_35mm_137";

    bool include = true;
    bool enabled = false;
    // The gate ("Gate Type") and its shape, ids of the gate repository.
    std::string id = kDefaultGateId;
    std::string gate_shape_id = "film_gate_neat_normal";
    MappedValue scale{0, 0, 100, 1, 2};
    MappedValue gate_defocus{0, 0, 100, 0, 25};
    // A falling range: the slider at its maximum is no zoom.
    MappedValue lens_zoom{100, 0, 100, 1, 0.5f};
    MappedValue offset_x{0, -100, 100, -0.5f, 0.5f};
    MappedValue offset_y{0, -100, 100, -0.5f, 0.5f};
    float exposure = 0.0f;
    bool static_gate = true;
    // Positions in names::kPerforationModeNames and names::kFilmOrientationNames.
    std::int32_t perforation_mode = 0;
    std::int32_t film_orientation = 0;
    bool flip = false;
    // Taken by copying only; recursive, so that a record can be assigned to itself.
    mutable std::recursive_mutex lock;

    // The defaults, with the id of the repository's default gate when it holds one.
    Overscan();
    // The literal defaults, then the assignment; the repository is not consulted.
    Overscan(const Overscan& other);
    // Holds both records' locks together (no deadlock when two threads copy two records into
    // each other at once) and copies every member but the lock.
    Overscan& operator=(const Overscan& other);

    // Gate, shape, slider values (not ranges) within 1e-5, exposure within 0.001, and the
    // switches; include and enabled take no part.
    bool operator==(const Overscan& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(id), CEREAL_NVP(gate_shape_id), CEREAL_NVP(scale),
           CEREAL_NVP(gate_defocus), CEREAL_NVP(exposure), CEREAL_NVP(static_gate),
           CEREAL_NVP(perforation_mode), CEREAL_NVP(flip));
        member_since(ar, version, 2, "lens_zoom", lens_zoom);
        member_since(ar, version, 2, "offset_x", offset_x);
        member_since(ar, version, 2, "offset_y", offset_y);
        member_since(ar, version, 2, "film_orientation", film_orientation);
        if constexpr (Archive::is_loading::value) {
            clamp_loaded();
        }
    }

private:
    struct Literal {};
    explicit Overscan(Literal) {}

    // The modes index option lists; the sliders size the gate textures and the defocus blur.
    void clamp_loaded();
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Overscan, morvanta::class_version::kOverscan)
