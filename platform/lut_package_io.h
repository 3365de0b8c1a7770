// What the MLUT and CLUT package readers share: parsing a packet, the attributes' typed reading,
// and the decoded cache files (their names, the ".meta" JSON and the enciphered payload files).
// Stateless; any thread.
#pragma once

#include "platform/utils.h"
#include "platform/xmp_attributes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Exiv2 {
class XmpData;
}

namespace morvanta::platform {
class Blowfish;
}

namespace morvanta::platform::impl {

using Bytes = std::vector<std::uint8_t>;

// cache_dir + "/" (unless it ends with one) + prefix + the decimal hash of the path as given.
std::string package_cache_base(const std::string& cache_dir, std::string_view prefix,
                               const std::string& path);

// The whole file; empty when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// False for a packet that does not parse or holds no property at all (an empty file, text or
// XML that is no XMP).
bool parse_packet(const std::string& packet, Exiv2::XmpData& data);

// The Base64 text of a payload item, deciphered; empty when it cannot be.
Bytes decipher_payload(const Exiv2::Value& value, Blowfish& cipher);

// The ".meta" object: "meta" (key, type_id, value per attribute, in key order) and the stamp of
// the package it was made from; the caller adds what is its own.
nlohmann::json cache_meta(const XmpAttributes& attributes,
                          const std::optional<utils::FileStamp>& stamp);
// The attributes a ".meta" lists, as text values. Throws on a malformed object.
XmpAttributes attributes_from_meta(const nlohmann::json& meta);
// False when the package exists now with another stamp than the cache was made from.
bool made_from_current_package(const nlohmann::json& meta, const std::string& path);
// The ".meta" object of the file; empty when it is missing, unreadable or not a JSON object.
std::optional<nlohmann::json> read_cache_meta(const std::string& file);

// Each file is written beside its target and renamed over it; false when that fails.
bool write_text_file(const std::string& file, std::string_view text);
bool write_enciphered(const std::string& file, const Bytes& plain, const Bytes& key);
// Deciphered by a fresh cipher; empty when the file is missing, short or does not decipher.
Bytes read_enciphered(const std::string& file, const Bytes& key);
void remove_files(const std::vector<std::string>& files);

// Typed readings of a value (the XMP value's own conversion).
std::string value_text(const Exiv2::Value& value);
int value_int(const Exiv2::Value& value);
float value_float(const Exiv2::Value& value);

} // namespace morvanta::platform::impl
