// The film-damage pictures the editor carries: 800 dust, 600 hair and 200 scratch PNG files,
// class by class in bank order. Built from the program's constant data on first use (from any
// thread) and never changed.
#pragma once

#include <cstdint>
#include <vector>

namespace morvanta {

// A bank: whole encoded files, addressed by position.
using ImageBank = std::vector<std::vector<std::uint8_t>>;

const ImageBank& dust_image_bank();
const ImageBank& hairs_image_bank();
const ImageBank& scratches_image_bank();

} // namespace morvanta
