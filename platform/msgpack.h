// Decoding MessagePack that comes from a file or a database row, and JSON text from a file or a
// reply: the library's decoder recurses once per nesting level and believes the lengths it
// reads, and copying or writing a parsed tree recurses too, so a few damaged bytes could end the
// program. These refuse both before they cost anything.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvanta::platform {

// Deeper than any record or preferences file the program writes, far below what the stack holds.
inline constexpr std::size_t kMaxMsgpackDepth = 64;

// Strict: the bytes must be exactly one value. Throws a std::exception (the library's parse
// error, or std::invalid_argument for a nesting deeper than kMaxMsgpackDepth or a container
// that claims more elements than there are bytes left).
nlohmann::json decode_msgpack(std::span<const std::uint8_t> bytes);

// Like the library's parse without exceptions: a discarded value for text that is not one JSON
// value or is nested deeper than kMaxJsonDepth (core/states/json.h).
nlohmann::json parse_json_text(std::string_view text);

} // namespace morvanta::platform
