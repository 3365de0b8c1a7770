// Writes a profile catalogue folder for the local profile service (morvanta-profile-service):
// "catalogue.json" with two film profiles, one print medium, one camera profile and the camera
// references, and their LUT packages in "files". Deterministic: the same folder every time.
//
// Usage: make_profile_catalogue <folder>
#include "gpu/kernels/profile_key.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using morvanta::tools::PackageKind;
using nlohmann::json;

// The film records' datetime and updated_at, and the camera's updated_at, take this constant
// instead of the clock, so a rerun writes the same catalogue.json.
constexpr std::int64_t kTime = 1700000000;
// The smallest edge encode_square_lut accepts, since it wants a square of 4 or more: 64 cells in
// an 8 x 8 image.
constexpr std::size_t kLutSize = 4;

// Serves film and print records alike. Nothing checks the arguments against the package, so id,
// caption and file have to repeat what write_film was given, and revision 1 has to agree with the
// package's "nsrevision".
json film_record(const std::string& id, const std::string& caption, const std::string& file) {
    return {{"id", id},
            {"caption", caption},
            {"author", "Local profile service"},
            {"maintainer", "Local profile service"},
            {"description", "A synthetic profile for tests and the demo."},
            {"tags", "demo"},
            {"revision", 1},
            {"datetime", kTime},
            {"updated_at", kTime},
            {"download_count", 0},
            {"ISO_index", 100},
            {"is_published", true},
            {"is_photo_enabled", true},
            {"is_video_enabled", true},
            {"license_matrix", json::array({1, 0, 2})},
            {"file", file}};
}

// Samples a neutral curve into a cube and writes it as a package of kind film, which the print
// medium uses too. The folder `files` must already exist, as main ensures.
void write_film(const fs::path& files, const std::string& id, const std::string& caption,
                const std::string& file, float lift) {
    const auto lut = morvanta::tools::encode_square_lut(
        morvanta::tools::sampled_lut(kLutSize, [lift](std::array<float, 3> c) {
            // Raises the dark end while 1 stays 1, so results remain in 0..1 for a lift in that
            // range. With lift 0.05 the first cell centre, 0.125, becomes 0.05 + 0.95 * 0.125 =
            // 0.16875; with lift 0 the cube is the identity.
            for (float& v : c) {
                v = lift + (1.0f - lift) * v;
            }
            return c;
        }));
    // A film package takes three payloads, so the one encoded LUT is passed three times.
    morvanta::tools::write_package((files / file).string(), PackageKind::film,
                                   {{"nsid", id},
                                    {"nscaption", caption},
                                    {"nsrevision", "1"},
                                    {"nsisPhotoEnabled", "True"},
                                    {"nsisVideoEnabled", "True"}},
                                   {lut, lut, lut}, morvanta::profile_key());
}

} // namespace

// Packages are written before the catalogue, so on a fresh folder catalogue.json does not appear
// until the files it names exist. Returns 2 for wrong usage, 1 when a step throws and 0 on
// success; packages written before a failure stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_profile_catalogue <folder>\n";
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        const fs::path files = folder / "files";
        // Creates missing parents too, and an existing folder is no error, so the tool can be run
        // again on the same folder.
        fs::create_directories(files);

        // The lifts differ so that the three packages hold different cubes and can be told apart
        // by their output.
        write_film(files, "local-film-100", "Local Film 100", "local-film-100.mlut", 0.0f);
        write_film(files, "local-film-400", "Local Film 400", "local-film-400.mlut", 0.05f);
        write_film(files, "local-print", "Local Print", "local-print.mlut", 0.02f);
        const auto camera_lut =
            morvanta::tools::encode_square_lut(morvanta::tools::identity_lut(kLutSize));
        // A camera package takes a single payload. Its vendor, model and format texts are the same
        // ids the camera record and the references use below, so a change to one must be made in
        // all three.
        morvanta::tools::write_package((files / "local-camera.clut").string(), PackageKind::camera,
                                       {{"nsid", "local-camera"},
                                        {"nscaption", "Local Camera"},
                                        {"nsvendor", "localvendor"},
                                        {"nsmodel", "localmodel"},
                                        {"nsformat", "localraw"}},
                                       {camera_lut}, morvanta::profile_key());

        json camera = {{"id", "local-camera"},
                       {"caption", "Local Camera"},
                       {"author", "Local profile service"},
                       {"maintainer", "Local profile service"},
                       {"revision", 1},
                       {"updated_at", kTime},
                       {"is_published", true},
                       {"vendor_id", "localvendor"},
                       {"model_id", "localmodel"},
                       {"format_id", "localraw"},
                       {"file", "local-camera.clut"}};
        // The ids join the lists: the model and the format name their vendor, and the model lists
        // its formats. json::array states a list outright, because a bare brace list becomes an
        // object when each element is a pair starting with a string.
        json references = {{"camera_vendors", json::array({{{"id", "localvendor"},
                                                            {"name", "localvendor"},
                                                            {"caption", "Local Vendor"}}})},
                           {"camera_models", json::array({{{"id", "localmodel"},
                                                           {"name", "localmodel"},
                                                           {"caption", "Local Model"},
                                                           {"formats", json::array({"localraw"})},
                                                           {"vendor_id", "localvendor"}}})},
                           {"camera_formats", json::array({{{"id", "localraw"},
                                                            {"revision", 1},
                                                            {"vendor_id", "localvendor"},
                                                            {"types", json::array({"raw"})},
                                                            {"name", "localraw"}}})}};
        const json catalogue = {
            {"film",
             json::array({film_record("local-film-100", "Local Film 100", "local-film-100.mlut"),
                          film_record("local-film-400", "Local Film 400", "local-film-400.mlut")})},
            {"print", json::array({film_record("local-print", "Local Print", "local-print.mlut")})},
            {"camera", json::array({camera})},
            {"camera_references", references}};
        const fs::path target = folder / "catalogue.json";
        // Kept in the same folder as the target, so the rename stays within one file system.
        const fs::path temporary = folder / "catalogue.json.tmp";
        {
            // The inner block closes the stream, and so flushes it, before the file is renamed.
            std::ofstream out(temporary);
            out << catalogue.dump(2) << "\n";
            if (!out) {
                throw std::runtime_error("cannot write " + temporary.string());
            }
        }
        // Takes the place of an earlier catalogue.json in one step, so a reader opening it by name
        // finds the old text or the new one, not a half-written file.
        fs::rename(temporary, target);
    } catch (const std::exception& error) {
        std::cerr << "make_profile_catalogue: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
