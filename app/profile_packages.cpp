/*
 * Adapts the platform's package loaders to the reader interface of the GPU kernels and installs
 * that adapter. Each method loads one package with the given key and cache folder, passes a
 * failure's error on unchanged, and on success returns just the parts that the kernels' type
 * holds.
 */
#include "app/profile_packages.h"

#include "gpu/kernels/profile_package_reader.h"
#include "platform/clut_package.h"
#include "platform/mlut_package.h"

#include <memory>
#include <utility>

namespace {

// Stateless over the package readers, so the caches may call it from any render thread.
class PlatformPackageReader final : public morvanta::ProfilePackageReader {
public:
    morvanta::expected<std::vector<std::uint8_t>>
    read_camera_package(const std::string& path, const std::vector<std::uint8_t>& key,
                        const std::string& cache_dir) override {
        auto package = morvanta::platform::ClutPackage::load(path, key, cache_dir, false);
        if (!package) {
            return morvanta::unexpected(package.error());
        }
        // The package is a local about to end, so its data is moved out.
        return std::move(package->lut);
    }

    morvanta::expected<morvanta::FilmLutPackage>
    read_film_package(const std::string& path, const std::vector<std::uint8_t>& key,
                      const std::string& cache_dir) override {
        auto package = morvanta::platform::MlutPackage::load(path, key, cache_dir, false);
        if (!package) {
            return morvanta::unexpected(package.error());
        }
        // Braces evaluate their items left to right, so `profile_id()` is read before `luts` is
        // moved from.
        return morvanta::FilmLutPackage{package->profile_id(), std::move(package->luts)};
    }
};

} // namespace

void installProfilePackageReader() {
    morvanta::install_profile_package_reader(std::make_shared<PlatformPackageReader>());
}
