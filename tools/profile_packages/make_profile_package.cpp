// Writes one LUT package for tests, benchmarks and the demo profiles.
//
// Usage: make_profile_package <out.mlut | out.clut> [options]
//   --attr name=value   an attribute ("nsid=demo-film", "nscaption=Demo 100"), in order
//   --identity N        a payload: the identity cube of edge N (4, 9, 16, ... 64)
//   --lut FILE          a payload read from FILE: the edge N, then N^3 lines "r g b", red fastest
//   --key HEX           the 32-byte package key as 64 hex digits (default: the built-in key)
// Payloads are written in the order given. The kind follows the extension.
#include "gpu/kernels/profile_key.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using morvanta::tools::Bytes;

morvanta::tools::Lut3d read_lut(const std::string& file) {
    std::ifstream in(file);
    std::size_t size = 0;
    if (!(in >> size) || size < 2 || size > 256) {
        throw std::runtime_error(file + ": the first number must be the cube edge (2..256)");
    }
    morvanta::tools::Lut3d lut{size, {}};
    lut.cells.resize(size * size * size);
    for (auto& cell : lut.cells) {
        if (!(in >> cell[0] >> cell[1] >> cell[2])) {
            throw std::runtime_error(file + ": fewer than edge^3 cells");
        }
    }
    return lut;
}

Bytes parse_key(std::string_view hex) {
    if (hex.size() != 2 * morvanta::kProfileKeySize) {
        throw std::runtime_error("--key takes 64 hex digits");
    }
    Bytes key;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        key.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return key;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_profile_package <out.mlut|out.clut> [--attr name=value] "
                     "[--identity N] [--lut FILE] [--key HEX]\n";
        return 2;
    }
    try {
        const std::string output = argv[1];
        const bool camera = output.size() >= 5 && output.substr(output.size() - 5) == ".clut";
        morvanta::tools::Attributes attributes;
        std::vector<Bytes> payloads;
        Bytes key = morvanta::built_in_profile_key();
        for (int i = 2; i < argc; ++i) {
            const std::string option = argv[i];
            if (i + 1 >= argc) {
                throw std::runtime_error(option + " needs a value");
            }
            const std::string value = argv[++i];
            if (option == "--attr") {
                const auto equals = value.find('=');
                if (equals == std::string::npos || equals == 0) {
                    throw std::runtime_error("--attr takes name=value");
                }
                attributes.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            } else if (option == "--identity") {
                payloads.push_back(morvanta::tools::encode_square_lut(
                    morvanta::tools::identity_lut(std::stoul(value))));
            } else if (option == "--lut") {
                payloads.push_back(morvanta::tools::encode_square_lut(read_lut(value)));
            } else if (option == "--key") {
                key = parse_key(value);
            } else {
                throw std::runtime_error("unknown option " + option);
            }
        }
        morvanta::tools::write_package(output,
                                       camera ? morvanta::tools::PackageKind::camera
                                              : morvanta::tools::PackageKind::film,
                                       attributes, payloads, key);
    } catch (const std::exception& error) {
        std::cerr << "make_profile_package: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
