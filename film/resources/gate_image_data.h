// The gate and perforation pictures as the build assembles them in (tools/gate_images): the
// PNG files one after the other, each file's place, and each set's run of files in build order
// (a repeated set points to the same run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvanta::impl {

struct GateImageFile {
    std::size_t offset;
    std::size_t length;
};

struct GateImageSetFiles {
    std::size_t first;
    std::size_t count;
};

std::span<const std::uint8_t> gate_image_bytes();
std::span<const GateImageFile> gate_image_files();
std::span<const GateImageSetFiles> gate_image_set_files();

} // namespace morvanta::impl
