// The catalogue data of one downloaded film profile or print medium, as the profile service
// describes it and the profile databases store it (MessagePack of its JSON object).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvanta::platform {

struct FilmProfileRecord {
    std::string id;
    std::string url;
    std::uint64_t file_size = 0;
    std::int32_t revision = 0;
    std::int64_t updated_at = 0;
    // The LUT package relative to the container folder, appended to it without a separator:
    // a stored value begins with a backslash.
    std::string local_path;
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;
    // Stored and passed on unchanged.
    std::vector<std::int32_t> license_matrix;
    std::uint32_t download_count = 0;
    std::int64_t datetime = 0;
    std::uint32_t ISO_index = 0;
    // -1 until the storage has read it from the package.
    std::int32_t expand_mode = -1;
    float expand_impact = 0.0f;
    std::int32_t color_type = 0;
    std::int32_t film_type = 0;
    std::uint32_t exports_count = 0;
    std::uint32_t exports_files = 0;

    FilmProfileRecord() = default;
    // Throws what from_json throws.
    explicit FilmProfileRecord(const nlohmann::json& object);

    // Throws (a std::exception) when a required key is missing or holds another type, or when a
    // number does not fit its field or is not finite. Unknown keys are ignored.
    void from_json(const nlohmann::json& object);
    nlohmann::json to_json() const;

    // The stored form. from_msgpack decodes strictly (the bytes must be one value, nested no
    // deeper than platform/msgpack.h allows) and throws like from_json.
    std::vector<std::uint8_t> to_msgpack() const;
    static FilmProfileRecord from_msgpack(std::span<const std::uint8_t> bytes);

    bool operator==(const FilmProfileRecord&) const = default;
};

} // namespace morvanta::platform
