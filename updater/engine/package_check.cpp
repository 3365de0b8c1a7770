/*
 * Loads a LUT package and turns the outcome into a refusal text, where an empty string means
 * accepted. Both functions pass on the loader's own message first and then look for an empty LUT,
 * since a successful load alone is not taken as proof of decoding.
 */
#include "updater/engine/package_check.h"

#include "platform/clut_package.h"
#include "platform/mlut_package.h"

#include <algorithm>

namespace morvanta::network {

std::string mlut_refusal(const std::string& path, const std::vector<std::uint8_t>& key,
                         const std::string& cache_dir) {
    const expected<platform::MlutPackage> package =
        platform::MlutPackage::load(path, key, cache_dir, true);
    if (!package) {
        return package.error().message();
    }
    const auto& luts = package->get_luts();
    // One empty LUT refuses the whole package; a list without LUTs passes this test.
    if (!std::all_of(luts.begin(), luts.end(), [](const auto& lut) { return !lut.empty(); })) {
        return "a LUT of the package does not decode";
    }
    return {};
}

std::string clut_refusal(const std::string& path, const std::vector<std::uint8_t>& key,
                         const std::string& cache_dir) {
    const expected<platform::ClutPackage> package =
        platform::ClutPackage::load(path, key, cache_dir, true);
    if (!package) {
        return package.error().message();
    }
    return package->get_lut().empty() ? "the package's LUT does not decode" : std::string();
}

} // namespace morvanta::network
