// The film and print packages the render benchmarks point their look at: identity LUTs of the
// shipped size, written into the data root's container, so a benchmark needs no downloaded
// profile and changes no colour.
#pragma once

#include "bench/bench_catalogue.h"
#include "core/states/state.h"
#include "gpu/kernels/profile_key.h"
#include "platform/core_assets_manager.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <filesystem>
#include <string>

namespace morvanta::bench {

inline constexpr const char* kFilmPackage = "bench_film.mlut";
inline constexpr const char* kPrintPackage = "bench_print.mlut";

inline std::filesystem::path package_container() {
    return catalogue()->container_dir();
}

// Both packages, and the cache folder the print's LUTs go to.
inline void write_packages() {
    const std::filesystem::path container = package_container();
    std::filesystem::create_directories(container / "cache");
    const auto identity = tools::encode_square_lut(tools::identity_lut(64));
    for (const char* name : {kFilmPackage, kPrintPackage}) {
        tools::write_package((container / name).string(), tools::PackageKind::film,
                             {{"nsid", name}}, {identity, identity, identity}, profile_key());
    }
}

// The engine writes the film's folders at every run; the print's are set here.
inline void use_packages(State& state) {
    const std::string container = package_container().string();
    state.film.profile.set_profile(kFilmPackage, std::string("/") + kFilmPackage);
    state.film.profile.is_exist = true;
    auto& print = state.print_options.print_media.profile;
    print.set_profile(kPrintPackage, std::string("/") + kPrintPackage);
    print.set_storage_dir_path(container);
    print.set_cache_dir_path((std::filesystem::path(container) / "cache").string());
    print.is_exist = true;
}

} // namespace morvanta::bench
