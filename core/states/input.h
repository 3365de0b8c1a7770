// The source side of the film look: how the opened image is read (its colour space), the camera
// profile with its exposure, the defringe, the white balance and the film developer.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/color_space.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"
#include "core/states/profile_ref.h"

#include <cstdint>

namespace morvanta::states {

struct Camera {
    // Exposure compensation. Written with version 0: it has no registered version.
    struct Exposure {
        // Stored with the value; the compensation applies whatever it holds.
        bool enabled = true;
        float compensation = 0.0f;
        float min = -3.0f;
        float max = 3.0f;
        // Stored with the bounds; nothing reads it.
        float delim = 4.0f;

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t) {
            ar(CEREAL_NVP(enabled), CEREAL_NVP(compensation), CEREAL_NVP(min), CEREAL_NVP(max),
               CEREAL_NVP(delim));
        }
    };

    bool include = true;
    // The camera profile runs only when this is set and the input space is the camera space.
    bool enabled = true;
    ProfileRef profile;
    Exposure exposure;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(profile), CEREAL_NVP(exposure));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Camera, morvanta::class_version::kCamera)

namespace morvanta::states {

// Chromatic-aberration reduction, "Defringe" to the user.
struct CAReduction {
    // Working images smaller than this carry no usable edges, and a size of 0 or below would
    // give empty or negative texture extents.
    static constexpr float kMinBasicSize = 16.0f;

    bool include = true;
    bool enabled = false;
    // Height in pixels of the reduced image on which the fringes are detected.
    float basic_size = 720.0f;
    MappedValue amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    // Its mapped value is the blur radius and sets the averaging passes' size.
    MappedValue details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(basic_size), CEREAL_NVP(amount), CEREAL_NVP(details));
        if constexpr (Archive::is_loading::value) {
            clamp_read_values();
        }
    }

    // Brings what a file gave into the ranges the kernel can work with: basic_size to at least
    // kMinBasicSize, the details position into its own range so the radius stays in [lo, hi].
    void clamp_read_values();
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::CAReduction, morvanta::class_version::kCAReduction)

namespace morvanta::states {

// Runs under the enabled flag of Input; it has no flags of its own.
struct WhiteBalance {
    MappedValue temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    MappedValue tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(temperature), CEREAL_NVP(tint));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::WhiteBalance, morvanta::class_version::kWhiteBalance)

namespace morvanta::states {

// Feeds the source boost together with the camera exposure.
struct Developer {
    // Stored by versions 0 and 1 only; the source boost is built under Input's include.
    bool include = true;
    bool enabled = false;
    MappedValue contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
    MappedValue midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
    MappedValue color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    MappedValue color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        if (version < 2) {
            ar(CEREAL_NVP(include));
        }
        ar(CEREAL_NVP(enabled), CEREAL_NVP(contrast), CEREAL_NVP(midtone_point),
           CEREAL_NVP(color_contrast), CEREAL_NVP(color_boost));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Developer, morvanta::class_version::kDeveloper)

namespace morvanta::states {

struct Input {
    bool include = true;
    // Gates the source boost and the white balance.
    bool enabled = false;
    // Stored and copied; nothing acts on it.
    bool precision_half = true;
    // The conversion from `space` runs.
    bool space_active = true;
    ColorSpace space;
    // Never stored: the chain compares its id with space's to decide whether to convert.
    ColorSpace reference_space;
    Camera camera;
    WhiteBalance wb;
    CAReduction ca_reduction;
    Developer developer;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled));
        space.serialize_members(ar);
        ar(CEREAL_NVP(camera), CEREAL_NVP(ca_reduction));
        member_since(ar, version, 2, "wb", wb);
        member_since(ar, version, 3, "precision_half", precision_half);
        member_since(ar, version, 4, "space_active", space_active);
        member_since(ar, version, 8, "developer", developer);
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Input, morvanta::class_version::kInput)
