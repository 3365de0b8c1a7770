#include "core/states/grain.h"

#include <algorithm>

namespace morvanta::states {

namespace {

// Only the value comes from the document; a value outside the slider's range would carry the
// grain softening radius far beyond what the filters are built for.
void keep_value_only(MappedValue& read, const MappedValue& defaults) {
    const float value = std::clamp(read.value, std::min(defaults.min, defaults.max),
                                   std::max(defaults.min, defaults.max));
    read = defaults;
    read.value = value;
}

// Both options have two entries.
constexpr std::int32_t kLastOption = 1;

constexpr float kMinCanvasSide = 1.0f;

} // namespace

bool Grain::operator==(const Grain& other) const {
    return canvas_size.width == other.canvas_size.width &&
           canvas_size.height == other.canvas_size.height && amount == other.amount &&
           color == other.color && shadows == other.shadows && midtones == other.midtones &&
           highlights == other.highlights && resolution_factor == other.resolution_factor &&
           is_colored == other.is_colored && is_clustered == other.is_clustered &&
           resolution_type == other.resolution_type && type == other.type;
}

void Grain::settle_read_values() {
    const Grain defaults;
    keep_value_only(scale, defaults.scale);
    keep_value_only(resolution_factor, defaults.resolution_factor);
    // The grain kernels divide by the canvas-to-image ratio.
    canvas_size.width = std::max(canvas_size.width, kMinCanvasSide);
    canvas_size.height = std::max(canvas_size.height, kMinCanvasSide);
    resolution_type = std::clamp(resolution_type, 0, kLastOption);
    type = std::clamp(type, 0, kLastOption);
}

} // namespace morvanta::states
