#include "platform/lut_package_io.h"

#include "core/states/hash.h"
#include "platform/blowfish.h"
#include "platform/msgpack.h"
#include "platform/utf8.h"
#include "platform/xmp_toolkit.h"

#include <exiv2/exiv2.hpp>
#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <iterator>
#include <random>

namespace morvanta::platform::impl {

namespace {

// A name of its own per write, so the editor and the updater never share a temporary.
std::string temporary_beside(const std::string& file) {
    std::random_device random;
    return file + ".tmp-" + hash_to_hex((std::uint64_t(random()) << 32) | random(), true);
}

std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// False for a packet that does not parse or holds no property at all (an empty file, text or
// XML that is no XMP).
bool parse_packet(const std::string& packet, Exiv2::XmpData& data) {
    ensure_xmp_toolkit();
    data.clear();
    if (packet.empty()) {
        return false;
    }
    try {
        return Exiv2::XmpParser::decode(data, packet) == 0 && !data.empty();
    } catch (const std::exception&) {
        return false;
    }
}

// The Base64 text of a payload item, deciphered; empty when it cannot be.
Bytes decipher_payload(const Exiv2::Value& value, Blowfish& cipher) {
    Bytes encoded;
    base64_decode(value.toString(), encoded);
    Bytes plain;
    cipher.decrypt(encoded, plain);
    return plain;
}

} // namespace

Error package_error(ErrorCode code, const char* kind, const char* what, const std::string& path) {
    return Error(code, format_error_text("%s xmp file %s %s", kind, path.c_str(), what));
}

std::optional<Error> read_packet(const char* kind, const std::string& packet, const Bytes& key,
                                 const std::string& path, XmpAttributes& attributes,
                                 const std::function<bool(const std::string&)>& is_payload,
                                 const std::function<void(Bytes)>& take) {
    Exiv2::XmpData data;
    if (!parse_packet(packet, data)) {
        return package_error(ErrorCode::read_only, kind, "could not be parsed", path);
    }
    // One cipher for every payload: the package chains them in the order they are written.
    Blowfish cipher(key);
    for (const auto& datum : data) {
        const std::string item = datum.key();
        if (key.empty() || !is_payload(item)) {
            attributes.set(item, datum.value());
            continue;
        }
        Bytes payload = decipher_payload(datum.value(), cipher);
        if (payload.empty()) {
            return package_error(ErrorCode::read_only, kind,
                                 "holds a LUT that could not be deciphered", path);
        }
        take(std::move(payload));
    }
    return std::nullopt;
}

std::optional<Error> write_cache_guarded(const char* kind, const std::string& path,
                                         const Bytes& key, const std::string& cache_dir,
                                         const std::function<void()>& write) {
    if (key.empty() || cache_dir.empty()) {
        return std::nullopt;
    }
    try {
        write();
        return std::nullopt;
    } catch (const std::exception& error) {
        return Error(ErrorCode::read_only,
                     format_error_text("%s xmp file %s could not be writen to cache: %s", kind,
                                       path.c_str(), error.what()));
    }
}

std::string package_cache_base(const std::string& cache_dir, std::string_view prefix,
                               const std::string& path) {
    std::string base = cache_dir;
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    base += prefix;
    base += fnv1a_64_decimal(path);
    return base;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    utf8::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

nlohmann::json cache_meta(const XmpAttributes& attributes,
                          const std::optional<utils::FileStamp>& stamp) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, value] : attributes.entries()) {
        entries.push_back({{"key", key},
                           {"type_id", static_cast<int>(value->typeId())},
                           {"value", value->toString()}});
    }
    nlohmann::json meta = {{"meta", std::move(entries)}};
    if (stamp) {
        meta["package"] = {{"size", stamp->size}, {"modified_ns", stamp->modified_ns}};
    }
    return meta;
}

XmpAttributes attributes_from_meta(const nlohmann::json& meta) {
    XmpAttributes attributes;
    for (const auto& entry : meta.at("meta")) {
        Exiv2::XmpTextValue value(entry.at("value").get<std::string>());
        attributes.set(entry.at("key").get<std::string>(), value);
    }
    return attributes;
}

bool made_from_current_package(const nlohmann::json& meta, const std::string& path) {
    const std::optional<utils::FileStamp> now = utils::file_stamp(path);
    if (!now) {
        return true; // the package is gone: what the cache holds is all there is
    }
    const auto made = meta.find("package");
    if (made == meta.end() || !made->is_object()) {
        return false;
    }
    return made->value("size", std::uint64_t{0}) == now->size &&
           made->value("modified_ns", std::int64_t{0}) == now->modified_ns;
}

std::optional<nlohmann::json> read_cache_meta(const std::string& file) {
    const std::optional<std::string> text = read_whole_file(file);
    if (!text) {
        return std::nullopt;
    }
    nlohmann::json meta = parse_json_text(*text);
    if (!meta.is_object()) {
        return std::nullopt;
    }
    return meta;
}

bool write_text_file(const std::string& file, std::string_view text) {
    return utils::replace_file(file, temporary_beside(file), text) == utils::ReplaceFailure::none;
}

bool write_enciphered(const std::string& file, const Bytes& plain, const Bytes& key) {
    Bytes sealed;
    Blowfish(key).encrypt(plain, sealed);
    return write_text_file(file, as_text(sealed));
}

Bytes read_enciphered(const std::string& file, const Bytes& key) {
    const std::optional<std::string> sealed = read_whole_file(file);
    if (!sealed) {
        return {};
    }
    Bytes plain;
    Blowfish(key).decrypt(Bytes(sealed->begin(), sealed->end()), plain);
    return plain;
}

void remove_files(const std::vector<std::string>& files) {
    for (const auto& file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

std::string value_text(const Exiv2::Value& value) {
    try {
        return value.toString();
    } catch (const std::exception&) {
        return {};
    }
}

int value_int(const Exiv2::Value& value) {
    try {
        return value.count() == 0 ? 0 : static_cast<int>(value.toLong(0));
    } catch (const std::exception&) {
        return 0;
    }
}

float value_float(const Exiv2::Value& value) {
    try {
        return value.count() == 0 ? 0.0f : value.toFloat(0);
    } catch (const std::exception&) {
        return 0.0f;
    }
}

} // namespace morvanta::platform::impl
