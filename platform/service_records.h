// The profile service's records: the fields every profile carries, the camera profile with its
// vendor, model and format, and the camera references. Readers take any JSON value (anything
// but an object gives the defaults); a member of the wrong type, or a number that does not fit
// its field, throws std::invalid_argument naming the key. Writers sort their keys.
#pragma once

#include "platform/film_profile_record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace morvanta::network {

struct ProfileInfoProtocol {
    std::string id;
    std::string url;
    std::uint64_t file_size = 0;
    std::int32_t revision = 0;
    std::int64_t updated_at = 0;
    std::string local_path;
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;
    std::vector<std::int32_t> license_matrix;

    void read_common(const nlohmann::json& value);
    void write_common(nlohmann::json& object) const;

    bool operator==(const ProfileInfoProtocol&) const = default;
};

// The common fields of a film or print record, and back over a record's own.
ProfileInfoProtocol protocol_of(const platform::FilmProfileRecord& record);
void copy_common(const ProfileInfoProtocol& from, platform::FilmProfileRecord& to);

} // namespace morvanta::network

namespace morvanta::common::profile {

// The film and print record is the one the profile databases and the catalogue keep.
using ProfileInfo = platform::FilmProfileRecord;

} // namespace morvanta::common::profile

namespace morvanta::camera {

struct ProfileInfo : network::ProfileInfoProtocol {
    std::string vendor_id;
    std::string model_id;
    std::string format_id;

    static ProfileInfo from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;

    bool operator==(const ProfileInfo&) const = default;
};

struct Vendor {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;

    static Vendor from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    bool operator==(const Vendor&) const = default;
};

struct Model {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;
    std::vector<std::string> formats;
    std::string vendor_id;

    static Model from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    bool operator==(const Model&) const = default;
};

struct Format {
    std::string id;
    std::int32_t revision = 1;
    std::string vendor_id;
    std::vector<std::string> types;
    std::string name;
    std::string description;

    static Format from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    bool operator==(const Format&) const = default;
};

struct References {
    std::vector<Vendor> vendors;
    std::vector<Model> models;
    std::vector<Format> formats;

    // Each of "camera_vendors", "camera_models", "camera_formats" is optional; one that is not
    // an array throws.
    static References from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    bool operator==(const References&) const = default;
};

} // namespace morvanta::camera
