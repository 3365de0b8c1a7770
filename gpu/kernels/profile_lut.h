// Turns one LUT payload of a profile package (an encoded square LUT image) into the LUT the
// profile kernels read. Shared by the camera and film profiles.
#pragma once

#include "core/states/expected.h"
#include "gpu/framework/clut.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

// A LUT of the target type and of the square image's own size, on the queue. Code 300 for bytes
// that are no square LUT image, 400 when the conversion fails on the device.
expected<std::shared_ptr<CLut>> make_profile_lut(const void* command_queue,
                                                 const std::vector<std::uint8_t>& payload,
                                                 CLut::Type target_type);

} // namespace morvanta
