// The false-colour legend pictures as the build assembles them in (tools/legend_images): whole
// PNG files of 3840 x 2160 RGBA.
#pragma once

#include <cstdint>
#include <span>

namespace morvanta::impl {

std::span<const std::uint8_t> legend_gradient_png();
std::span<const std::uint8_t> legend_scale_png();

} // namespace morvanta::impl
