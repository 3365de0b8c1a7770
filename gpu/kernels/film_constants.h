// Process-wide constants of the film kernels: the film profile that stands for the default film
// stock and the palette of the false-colour exposure view. Constant data; any thread.
#pragma once

#include "core/states/vector_types.h"

#include <string_view>
#include <vector>

namespace morvanta {

inline constexpr std::string_view kDefaultFilmStockProfileId = "kodak-vision3-250d";

inline constexpr std::size_t kFalseColorEntries = 16;

// One colour per luminance band, entry 0 for the darkest.
const std::vector<math::float3>& false_color_palette();

// The palette flattened for the false-colour kernel's buffer: r, g, b of entry 0, then entry 1...
std::vector<float> false_color_map();

} // namespace morvanta
