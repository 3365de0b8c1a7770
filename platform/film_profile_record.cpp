/*
 * Turns a film profile record into a JSON object or MessagePack bytes and back. Reading from bytes
 * decodes them to JSON first, so both sources pass through from_json and the same checks. There
 * each number is compared with the range of its field before the cast, and a value that cannot be
 * held throws instead of wrapping. A missing required key throws, while a missing optional key
 * leaves its field alone unless the field was cleared beforehand. Writing puts out every field,
 * defaults included, under the keys that reading looks up.
 */
#include "platform/film_profile_record.h"

#include "platform/msgpack.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace morvanta::platform {

namespace {

using nlohmann::json;

// Only builds the exception; the caller has to throw it.
std::out_of_range does_not_fit(const char* key) {
    return std::out_of_range(std::string("profile record: \"") + key + "\" does not fit its field");
}

std::invalid_argument not_a_number(const char* key) {
    return std::invalid_argument(std::string("profile record: \"") + key + "\" is not a number");
}

// The library's conversion truncates floats toward zero, but a value outside the field's range
// (or NaN) would make that conversion undefined, so it is refused instead.
template <class T>
T number_value(const json& value, const char* key) {
    // Must come before the integer branch, which would refuse a JSON boolean as not a number. The
    // library's get throws by itself when the value is of another type.
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return value.get<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) {
            throw not_a_number(key);
        }
        const double number = value.get<double>();
        // The limit is the field's own: 1e39 is finite as a double but beyond the largest float,
        // about 3.4e38, so it is refused.
        if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<T>::max()) {
            throw does_not_fit(key);
        }
        return static_cast<T>(number);
    } else {
        using limits = std::numeric_limits<T>;
        if (value.is_number_float()) {
            // Truncating before the range check lets a fraction just outside the range through:
            // for a 32-bit unsigned field -0.5 becomes 0 and 4294967295.9 becomes 4294967295,
            // while 4294967296.0 throws. NaN fails both comparisons, so the negated test refuses
            // it too.
            const double number = std::trunc(value.get<double>());
            // The upper bound is exclusive: limits::max() + 1 is exact as a double.
            if (!(number >= static_cast<double>(limits::min()) &&
                  number < static_cast<double>(limits::max()) + 1.0)) {
                throw does_not_fit(key);
            }
            return static_cast<T>(number);
        }
        // Has to precede the is_number_integer test, which is also true for unsigned values; read
        // as int64_t, one above that type's maximum would turn negative. Here 3000000000 for an
        // int32_t field exceeds 2147483647 and throws.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(limits::max())) {
                throw does_not_fit(key);
            }
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            // Cast to a 32-bit unsigned field, -1 would become 4294967295.
            if (number < 0 && !limits::is_signed) {
                throw does_not_fit(key);
            }
            if (limits::is_signed && (number < static_cast<std::int64_t>(limits::min()) ||
                                      number > static_cast<std::int64_t>(limits::max()))) {
                throw does_not_fit(key);
            }
            return static_cast<T>(number);
        }
        // The library would take a boolean as 0 or 1.
        throw not_a_number(key);
    }
}

// The field is assigned only after the lookup and the conversion succeed, so a throw leaves it as
// it was.
template <class T>
void read_required(const json& object, const char* key, T& field) {
    field = number_value<T>(object.at(key), key);
}

// Only an absent key is skipped. A key that holds null counts as present and throws.
template <class T>
void read_optional(const json& object, const char* key, T& field) {
    if (const auto found = object.find(key); found != object.end()) {
        field = number_value<T>(*found, key);
    }
}

// A list of numbers, each converted like a number field.
template <class T>
void read_optional(const json& object, const char* key, std::vector<T>& field) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    if (!found->is_array()) {
        throw std::invalid_argument(std::string("profile record: \"") + key + "\" is not a list");
    }
    // The list replaces the old content instead of adding to it, and an empty list empties the
    // field. When an element throws, the elements before it stay in the field.
    field.clear();
    for (const json& element : *found) {
        field.push_back(number_value<T>(element, key));
    }
}

} // namespace

FilmProfileRecord::FilmProfileRecord(const nlohmann::json& object) {
    from_json(object);
}

// Fields are assigned one after another, so a throw leaves those already read changed. On a record
// that is read into again, most absent optional keys keep the earlier value.
void FilmProfileRecord::from_json(const nlohmann::json& object) {
    // at() on something that is not an object throws, so a record must be a JSON object.
    read_required(object, "id", id);
    read_required(object, "author", author);
    read_required(object, "caption", caption);
    read_required(object, "maintainer", maintainer);
    read_required(object, "revision", revision);
    read_required(object, "url", url);
    read_required(object, "file_size", file_size);
    read_required(object, "datetime", datetime);

    read_optional(object, "download_count", download_count);
    read_optional(object, "updated_at", updated_at);
    read_optional(object, "description", description);
    read_optional(object, "tags", tags);
    read_optional(object, "is_published", is_published);
    read_optional(object, "is_photo_enabled", is_photo_enabled);
    read_optional(object, "is_video_enabled", is_video_enabled);
    // Without this, a record read again from an object lacking the key would keep the previous
    // list.
    license_matrix.clear();
    read_optional(object, "license_matrix", license_matrix);
    read_optional(object, "ISO_index", ISO_index);
    read_optional(object, "expand_mode", expand_mode);
    read_optional(object, "expand_impact", expand_impact);
    read_optional(object, "color_type", color_type);
    read_optional(object, "film_type", film_type);

    local_path.clear();
    read_optional(object, "local_path", local_path);

    // Once present, "exports" needs both members, like the other required keys.
    if (const auto exports = object.find("exports"); exports != object.end()) {
        read_required(*exports, "count", exports_count);
        read_required(*exports, "files", exports_files);
    }
}

nlohmann::json FilmProfileRecord::to_json() const {
    // Each inner pair starts with a string, which is what makes the library build an object here
    // and not an array. The two exports fields are nested under one key, as from_json expects
    // them.
    return json{
        {"id", id},
        {"author", author},
        {"caption", caption},
        {"url", url},
        {"local_path", local_path},
        {"maintainer", maintainer},
        {"revision", revision},
        {"file_size", file_size},
        {"download_count", download_count},
        {"exports", json{{"count", exports_count}, {"files", exports_files}}},
        {"updated_at", updated_at},
        {"datetime", datetime},
        {"description", description},
        {"tags", tags},
        {"ISO_index", ISO_index},
        {"expand_mode", expand_mode},
        {"expand_impact", expand_impact},
        {"is_published", is_published},
        {"is_video_enabled", is_video_enabled},
        {"is_photo_enabled", is_photo_enabled},
        {"license_matrix", license_matrix},
        {"color_type", color_type},
        {"film_type", film_type},
    };
}

std::vector<std::uint8_t> FilmProfileRecord::to_msgpack() const {
    return json::to_msgpack(to_json());
}

FilmProfileRecord FilmProfileRecord::from_msgpack(std::span<const std::uint8_t> bytes) {
    return FilmProfileRecord(decode_msgpack(bytes));
}

} // namespace morvanta::platform
