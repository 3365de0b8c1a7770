// What the MLUT and CLUT package readers share: parsing a packet, the attributes' typed reading,
// and the decoded cache files (their names, the ".meta" JSON and the enciphered payload files).
// Stateless; any thread.
#pragma once

#include "core/states/expected.h"
#include "platform/utils.h"
#include "platform/xmp_attributes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A reader's message: "<kind> xmp file <path> <what>", with the error prefix.
Error package_error(ErrorCode code, const char* kind, const char* what, const std::string& path);

// Parses the packet and walks its properties in order. With a key, those `is_payload` names are
// deciphered one after the other by one cipher and handed to `take`; every other property (all
// of them without a key) becomes an attribute. Empty on success.
std::optional<Error> read_packet(const char* kind, const std::string& packet, const Bytes& key,
                                 const std::string& path, XmpAttributes& attributes,
                                 const std::function<bool(const std::string&)>& is_payload,
                                 const std::function<void(Bytes)>& take);

// Runs `write` (the cache files) when there is a key and a cache folder; an exception on the way
// becomes the reader's error.
std::optional<Error> write_cache_guarded(const char* kind, const std::string& path,
                                         const Bytes& key, const std::string& cache_dir,
                                         const std::function<void()>& write);

// The load both readers share: `read_cache` when a cache may be used, else the package file
// through `extract`. A standard exception on the way gives 602 with its text.
template <class Package, class ReadCache, class Extract>
expected<Package> load_package(const char* kind, const std::string& path, const Bytes& key,
                               const std::string& cache_dir, bool skip_cache, ReadCache read_cache,
                               Extract extract) {
    try {
        if (!skip_cache && !key.empty() && !cache_dir.empty() &&
            utils::check_access(cache_dir, 6).code.value() == 0) {
            if (std::optional<Package> cached = read_cache()) {
                return std::move(*cached);
            }
        }
        const std::optional<std::string> packet = read_whole_file(path);
        if (!packet) {
            return unexpected(
                package_error(ErrorCode::not_found, kind, "could not be opened or found", path));
        }
        return extract(*packet);
    } catch (const std::exception& error) {
        return unexpected(Error(ErrorCode::not_found, error.what()));
    }
}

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
