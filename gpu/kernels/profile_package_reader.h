// Reads the LUT payloads out of camera (CLUT) and film (MLUT) profile packages for the profile
// caches. The package formats live above the GPU libraries, so this library owns the interface
// and the application installs the reader at start-up. Any thread; readers must be thread-safe.
#pragma once

#include "core/states/expected.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

// Each payload is an encoded square LUT image, as CLutSquareInput::load_from_data takes it.
struct FilmLutPackage {
    std::string profile_id;
    std::vector<std::vector<std::uint8_t>> luts;
};

class ProfilePackageReader {
public:
    virtual ~ProfilePackageReader();

    // The package's one LUT payload. `key` deciphers the package and its decoded cache in
    // `cache_dir`.
    virtual expected<std::vector<std::uint8_t>>
    read_camera_package(const std::string& path, const std::vector<std::uint8_t>& key,
                        const std::string& cache_dir) = 0;
    // The package's LUT payloads in the package's order.
    virtual expected<FilmLutPackage> read_film_package(const std::string& path,
                                                       const std::vector<std::uint8_t>& key,
                                                       const std::string& cache_dir) = 0;
};

// Replaces the process-wide reader (null removes it). Profiles already cached stay cached.
void install_profile_package_reader(std::shared_ptr<ProfilePackageReader> reader);
// Null until a reader is installed: the caches then find no profile.
std::shared_ptr<ProfilePackageReader> profile_package_reader();

} // namespace morvanta
