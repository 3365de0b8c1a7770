// Profile LUTs as the device converted them, kept on disk so that a new process uploads them
// instead of decoding the package's picture and converting it again. A file is keyed by the
// payload's bytes, the target type and the identity of the program build that converted it, and
// is checked whole (key, sizes and a texel checksum) before it is used: anything else is rebuilt.
// Any thread; files are replaced whole.
#pragma once

#include "gpu/framework/clut.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvanta::converted_lut {

// "<data root>/lut_cache", created when missing.
std::string default_folder();

// The stored conversion of the payload on the queue's device; null when the folder holds none
// that is whole and of this key.
std::shared_ptr<CLut> load(const void* command_queue, std::span<const std::uint8_t> payload,
                           CLut::Type target_type, const std::string& folder);

// Stores the conversion `lut` of the payload, then drops the least recently used files beyond
// `max_bytes`. False when its texels could not be read or the file not written.
bool store(const void* command_queue, std::span<const std::uint8_t> payload, CLut::Type target_type,
           const CLut& lut, const std::string& folder,
           std::uint64_t max_bytes = std::uint64_t{256} << 20);

// The file `load` and `store` use for the key, in `folder`.
std::string file_path(const void* command_queue, std::span<const std::uint8_t> payload,
                      CLut::Type target_type, const std::string& folder);

} // namespace morvanta::converted_lut
