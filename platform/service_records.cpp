/*
 * Converts the service's records between JSON and structs. Reading goes from a record's from_json
 * through read, which skips absent keys, to convert, which picks the type test by the field's C++
 * type and hands whole numbers to integer. A bad value throws std::invalid_argument through all of
 * these, and from_json then yields no record, since it fills a local one. Each key is spelled once
 * for reading and once for writing, and the two must agree or a record will not survive the round
 * trip. Film records share the common fields through copy_fields.
 */
#include "platform/service_records.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace morvanta {

namespace {

using nlohmann::json;

// Builds the exception without throwing it; the callers throw. A string under "revision" gives:
// profile record "revision": type must be number, but is string.
std::invalid_argument wrong(const char* key, const std::string& why) {
    return std::invalid_argument(std::string("profile record \"") + key + "\": " + why);
}

std::string type_text(const char* wanted, const json& value) {
    return std::string("type must be ") + wanted + ", but is " + value.type_name();
}

// Floats truncate toward zero as the service's numbers may be sent as floats; a value that does
// not fit the field is refused rather than wrapped.
template <class T>
T integer(const json& value, const char* key) {
    using limits = std::numeric_limits<T>;
    if (!value.is_number()) {
        throw wrong(key, type_text("number", value));
    }
    if (value.is_number_float()) {
        // The fraction goes before the range test, so 3.9 becomes 3 and -0.7 becomes 0, which even
        // an unsigned field accepts.
        const double number = std::trunc(value.get<double>());
        // The upper bound is exclusive because the largest 64-bit values have no exact double: for
        // uint64 the maximum rounds to 2^64, which "<" refuses. The negated form also refuses NaN,
        // for which both comparisons are false. The cast below is undefined outside the range, so
        // the test has to come first.
        if (!(number >= static_cast<double>(limits::min()) &&
              number < static_cast<double>(limits::max()) + 1.0)) {
            throw wrong(key, "does not fit its field");
        }
        return static_cast<T>(number);
    }
    // The parser stores non-negative whole numbers as unsigned, so most values arrive here even
    // for signed fields. Comparing as uint64 keeps large ones intact: 3000000000 exceeds the int32
    // maximum of 2147483647 and is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(limits::max())) {
            throw wrong(key, "does not fit its field");
        }
        return static_cast<T>(number);
    }
    // What remains is stored as signed, such as a parsed negative number.
    const auto number = value.get<std::int64_t>();
    // A -1 for file_size fails the first test. The is_signed condition keeps unsigned fields out
    // of the second, where the uint64 maximum cast to int64 would become -1 and refuse every value
    // from 0 up.
    if ((number < 0 && !limits::is_signed) ||
        (limits::is_signed && (number < static_cast<std::int64_t>(limits::min()) ||
                               number > static_cast<std::int64_t>(limits::max())))) {
        throw wrong(key, "does not fit its field");
    }
    return static_cast<T>(number);
}

// Chooses the rule at compile time from the field's type. The bool case must come before the
// integral one, because bool is an integral type too and would then accept numbers.
template <class T>
T convert(const json& value, const char* key) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) {
            throw wrong(key, type_text("string", value));
        }
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) {
            throw wrong(key, type_text("boolean", value));
        }
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return integer<T>(value, key);
    } else {
        if (!value.is_array()) {
            throw wrong(key, type_text("array", value));
        }
        T list;
        for (const json& element : value) {
            // Recursion applies the element type's own rule. An element that fails is reported
            // under the array's key, without its position.
            list.push_back(convert<typename T::value_type>(element, key));
        }
        return list;
    }
}

// An absent key leaves the field at its present value, which is how the struct defaults take
// effect. A key that is present with null is not absent: convert refuses it. The field is assigned
// only after the conversion succeeds.
template <class T>
void read(const json& object, const char* key, T& field) {
    if (!object.is_object()) {
        return;
    }
    if (const auto found = object.find(key); found != object.end()) {
        field = convert<T>(*found, key);
    }
}

// Unlike convert, this builds records through their from_json, which accepts any kind of element:
// the array [5] gives one record made of defaults. An absent key gives an empty list.
template <class Record>
std::vector<Record> read_list(const json& object, const char* key) {
    std::vector<Record> list;
    if (!object.is_object()) {
        return list;
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        return list;
    }
    if (!found->is_array()) {
        throw wrong(key, type_text("array", *found));
    }
    for (const json& element : *found) {
        list.push_back(Record::from_json(element));
    }
    return list;
}

template <class Record>
json write_list(const std::vector<Record>& list) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json array = json::array();
    for (const Record& record : list) {
        array.push_back(record.to_json());
    }
    return array;
}

} // namespace

namespace network {

// Overlays the keys found in value on the present fields. If one throws, the fields read before it
// keep their new values, so a caller that must not see a half-read record should read into a fresh
// one.
void ProfileInfoProtocol::read_common(const json& value) {
    read(value, "id", id);
    read(value, "url", url);
    read(value, "file_size", file_size);
    read(value, "revision", revision);
    read(value, "updated_at", updated_at);
    read(value, "local_path", local_path);
    read(value, "caption", caption);
    read(value, "description", description);
    read(value, "author", author);
    read(value, "maintainer", maintainer);
    read(value, "tags", tags);
    read(value, "is_published", is_published);
    read(value, "is_photo_enabled", is_photo_enabled);
    read(value, "is_video_enabled", is_video_enabled);
    read(value, "license_matrix", license_matrix);
}

// Adds to the object it is given and leaves its other keys alone, so derived records can put their
// own beside these. Defaults and empty strings are written too.
void ProfileInfoProtocol::write_common(json& object) const {
    object["id"] = id;
    object["url"] = url;
    object["file_size"] = file_size;
    object["revision"] = revision;
    object["updated_at"] = updated_at;
    object["local_path"] = local_path;
    object["caption"] = caption;
    object["description"] = description;
    object["author"] = author;
    object["maintainer"] = maintainer;
    object["tags"] = tags;
    object["is_published"] = is_published;
    object["is_photo_enabled"] = is_photo_enabled;
    object["is_video_enabled"] = is_video_enabled;
    object["license_matrix"] = license_matrix;
}

namespace {

// One list of the shared fields, so that the two directions cannot drift apart.
template <class From, class To>
void copy_fields(const From& from, To& to) {
    to.id = from.id;
    to.url = from.url;
    to.file_size = from.file_size;
    to.revision = from.revision;
    to.updated_at = from.updated_at;
    to.local_path = from.local_path;
    to.caption = from.caption;
    to.description = from.description;
    to.author = from.author;
    to.maintainer = from.maintainer;
    to.tags = from.tags;
    to.is_published = from.is_published;
    to.is_photo_enabled = from.is_photo_enabled;
    to.is_video_enabled = from.is_video_enabled;
    to.license_matrix = from.license_matrix;
}

} // namespace

ProfileInfoProtocol protocol_of(const platform::FilmProfileRecord& record) {
    ProfileInfoProtocol protocol;
    copy_fields(record, protocol);
    return protocol;
}

// Overwrites only the fields listed in copy_fields; whatever else the film record holds stays as
// it was.
void copy_common(const ProfileInfoProtocol& from, platform::FilmProfileRecord& to) {
    copy_fields(from, to);
}

} // namespace network

namespace camera {

ProfileInfo ProfileInfo::from_json(const json& value) {
    ProfileInfo info;
    // The common and the camera keys lie side by side in the same object, with no nesting, so both
    // readers get the same value.
    info.read_common(value);
    read(value, "vendor_id", info.vendor_id);
    read(value, "model_id", info.model_id);
    read(value, "format_id", info.format_id);
    return info;
}

json ProfileInfo::to_json() const {
    json object = json::object();
    write_common(object);
    object["vendor_id"] = vendor_id;
    object["model_id"] = model_id;
    object["format_id"] = format_id;
    return object;
}

Vendor Vendor::from_json(const json& value) {
    Vendor vendor;
    read(value, "id", vendor.id);
    read(value, "name", vendor.name);
    read(value, "caption", vendor.caption);
    read(value, "description", vendor.description);
    return vendor;
}

json Vendor::to_json() const {
    // nlohmann::json makes an object of a brace list when each item is a pair that starts with a
    // string. An entry of another shape would turn the whole result into an array; the other
    // writers in this form depend on the same rule.
    return {{"id", id}, {"name", name}, {"caption", caption}, {"description", description}};
}

Model Model::from_json(const json& value) {
    Model model;
    read(value, "id", model.id);
    read(value, "name", model.name);
    read(value, "caption", model.caption);
    read(value, "description", model.description);
    read(value, "formats", model.formats);
    read(value, "vendor_id", model.vendor_id);
    return model;
}

json Model::to_json() const {
    return {{"id", id},           {"name", name},
            {"caption", caption}, {"description", description},
            {"formats", formats}, {"vendor_id", vendor_id}};
}

Format Format::from_json(const json& value) {
    Format format;
    read(value, "id", format.id);
    // A format without this key keeps revision 1, whereas a profile's revision defaults to 0.
    read(value, "revision", format.revision);
    read(value, "vendor_id", format.vendor_id);
    read(value, "types", format.types);
    read(value, "name", format.name);
    read(value, "description", format.description);
    return format;
}

json Format::to_json() const {
    return {{"id", id},       {"revision", revision}, {"vendor_id", vendor_id},
            {"types", types}, {"name", name},         {"description", description}};
}

References References::from_json(const json& value) {
    References references;
    // This order decides which error is reported when several lists are malformed: formats first,
    // then models, then vendors. The ids that link the lists are not compared.
    references.formats = read_list<Format>(value, "camera_formats");
    references.models = read_list<Model>(value, "camera_models");
    references.vendors = read_list<Vendor>(value, "camera_vendors");
    return references;
}

json References::to_json() const {
    // The three keys are written even when their lists are empty.
    return {{"camera_vendors", write_list(vendors)},
            {"camera_models", write_list(models)},
            {"camera_formats", write_list(formats)}};
}

} // namespace camera

} // namespace morvanta
