/*
 * Builds the LUT package and cache paths of one container and opens its three profile storages.
 * Each folder starts as a constant with a leading slash, returned bare or put behind
 * container_dir(); cache and file names are then appended to that result. The storages open in the
 * constructor body because they need the folder and flags that the UserHolder base has set up by
 * then.
 */
#include "platform/user.h"

#include "core/states/hash.h"
#include "platform/container_path.h"

namespace morvanta::platform {

namespace {

constexpr const char* kCameraLuts = "/LUTs/camera";
constexpr const char* kFilmLuts = "/LUTs/film";
constexpr const char* kPrintLuts = "/LUTs/print";
constexpr const char* kCache = "/cache";

} // namespace

User::User(std::string container_id, std::string previous_container_id, int flags)
    : UserHolder(std::move(container_id), std::move(previous_container_id), flags) {
    open_storages();
}

void User::open_storages() {
    // The flags are separate bits: 8 makes only the camera storage read-only, 4 only the film and
    // print storages, 12 all three.
    m_cameraStorage = std::make_shared<camera::ProfileStorage>(
        container_dir(), (flags() & kReadOnlyCameraProfiles) != 0);
    const bool read_only = (flags() & kReadOnlyProfiles) != 0;
    m_filmStorage = std::make_shared<film::ProfileStorage>(container_dir(), read_only);
    m_printStorage = std::make_shared<print::ProfileStorage>(container_dir(), read_only);
}

std::string User::in_container(const char* relative) const {
    return container_dir() + relative;
}

std::string User::camera_luts_dir(bool relative) const {
    return relative ? kCameraLuts : in_container(kCameraLuts);
}

std::string User::camera_luts_cache_dir() const {
    // Cache folders have no relative form, so the absolute folder is always the base here.
    return camera_luts_dir(false) + kCache;
}

std::string User::film_luts_dir(bool relative) const {
    return relative ? kFilmLuts : in_container(kFilmLuts);
}

std::string User::film_luts_cache_dir() const {
    return film_luts_dir(false) + kCache;
}

std::string User::print_luts_dir(bool relative) const {
    return relative ? kPrintLuts : in_container(kPrintLuts);
}

std::string User::print_luts_cache_dir() const {
    return print_luts_dir(false) + kCache;
}

std::string User::camera_lut_file(const std::string& id, bool relative) const {
    // Hashing turns any id into plain digits, so a slash in it cannot add a folder. An id that
    // hashes to 123 gives "/LUTs/camera/123.clut" when relative.
    return camera_luts_dir(relative) + "/" + fnv1a_64_decimal(id) + ".clut";
}

std::string User::film_lut_file(const std::string& id, bool relative) const {
    return film_luts_dir(relative) + "/" + fnv1a_64_decimal(id) + ".mlut";
}

std::string User::print_lut_file(const std::string& id, bool relative) const {
    return print_luts_dir(relative) + "/" + fnv1a_64_decimal(id) + ".mlut";
}

expected<std::string> User::package_path(const std::string& local_path) const {
    return resolve_container_path(container_dir(), local_path);
}

} // namespace morvanta::platform
