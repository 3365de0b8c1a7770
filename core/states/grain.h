// The film grain settings of the edit state. Its reader starts from the defaults and takes only
// the values of "Size" and "Resolution" from a document, whose ranges belong to the program.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/cut.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cstdint>

namespace morvanta::states {

struct Grain {
    // A nested group without a class version.
    struct CanvasSize {
        float width = 5200.0f;
        float height = 3100.0f;

        template <class Archive>
        void serialize(Archive& ar) {
            ar(CEREAL_NVP(width), CEREAL_NVP(height));
        }
    };

    bool include = true;
    bool enabled = true;
    CanvasSize canvas_size;
    // "Size".
    MappedValue scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
    Cut amount{20.0f, 0.0f, 100.0f};
    Cut shadows{50.0f, 0.0f, 100.0f};
    Cut midtones{75.0f, 0.0f, 100.0f};
    Cut highlights{50.0f, 0.0f, 100.0f};
    Cut color{50.0f, 0.0f, 100.0f};
    // "Resolution". The bounds fall (min 100, max 0), so the mapped value falls as the slider
    // rises.
    MappedValue resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
    float cluster_size = 1.6f;
    float rotation = 1.0f;
    bool is_colored = true;
    bool is_clustered = true;
    // "Film Type": 0 negative, 1 positive.
    std::int32_t resolution_type = 0;
    // "Mode": 0 analogue (generated grain), 1 noise (scanned grain).
    std::int32_t type = 0;

    // Compares what defines a look: size, cluster size and rotation are left out, so a preset is
    // recognised at any grain size; the switches take no part either.
    bool operator==(const Grain& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        if constexpr (Archive::is_loading::value) {
            // Members that an older document lacks get the defaults, not the target's values.
            *this = Grain{};
        }
        ar(CEREAL_NVP(scale), CEREAL_NVP(enabled), CEREAL_NVP(canvas_size), CEREAL_NVP(amount),
           CEREAL_NVP(shadows), CEREAL_NVP(midtones), CEREAL_NVP(highlights), CEREAL_NVP(color),
           CEREAL_NVP(cluster_size), CEREAL_NVP(rotation), CEREAL_NVP(is_colored),
           CEREAL_NVP(is_clustered));
        member_since(ar, version, 2, "resolution_factor", resolution_factor);
        member_since(ar, version, 2, "resolution_type", resolution_type);
        member_since(ar, version, 3, "type", type);
        if constexpr (Archive::is_loading::value) {
            settle_read_values();
        }
    }

private:
    // Puts back the default ranges of scale and resolution_factor, keeping their values inside
    // them, keeps both option indices inside their lists and the canvas at least a pixel wide
    // and high.
    void settle_read_values();
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Grain, morvanta::class_version::kGrain)
