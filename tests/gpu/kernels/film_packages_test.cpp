// The film profile kernel on the real device reading packages that the fixture generator writes,
// through the product's own package readers, with nothing installed first.
#include "core/states/state.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "gpu/framework/shader_types.h"
#include "gpu/kernels/film_profile.h"
#include "gpu/kernels/profile_key.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::tools::Lut3d;
using Rgba = std::array<float, 4>;
using Rgb = std::array<float, 3>;

// 16-bit cells read through float weights.
constexpr float kLutPrecision = 1e-3f;
// More than one column and row, because gradient() divides by kWidth - 1 and kHeight - 1.
constexpr int kWidth = 8;
constexpr int kHeight = 6;

// Binary mode writes the bytes unchanged, and truncation drops earlier content. The stream is a
// temporary that closes at the end of the statement, so the file is complete before the caller
// looks it up.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using morvanta::test::queue;

// The program cache stays in the build folder, never in the user's data root.
[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

// Colours between the first and last cell centres of a 16-cube, different per channel.
std::vector<Rgba> gradient() {
    std::vector<Rgba> texels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // x = 0 gives 0.04 and x = 7 gives 0.96. The outer cell centres lie at 1/32 = 0.03125
            // and 31/32 = 0.96875, so no lookup reaches the edge, where clamping would hide the
            // mapping.
            const float u = 0.04f + 0.92f * x / float(kWidth - 1);
            const float v = 0.04f + 0.92f * y / float(kHeight - 1);
            // Red grows with x, green falls with y and blue is their mean, so swapped channels
            // show up. The first texel is (0.04, 0.96, 0.04, 0.75).
            texels.push_back({u, 1.0f - v, 0.5f * (u + v), 0.75f});
        }
    }
    return texels;
}

// Each test gets its own folder, which serves as the storage folder and holds the cache folder.
// Tests call write_film() to put a package there, render() to run the kernel on it and
// expect_mapped() to compare the result with a colour function.
class FilmPackages : public ::testing::Test {
protected:
    void SetUp() override {
        queue();
        folder = fs::temp_directory_path() /
                 ("morvanta-film-packages-" + std::to_string(std::random_device{}()));
        // Creates the parent folder as well, which write_film() needs to exist.
        fs::create_directories(folder / "cache");
    }
    // Packages and decoded caches go together, so no test can pass on what an earlier one left
    // behind.
    void TearDown() override { fs::remove_all(folder); }

    // The three LUTs under the built-in package key, as the profile service would ship them.
    void write_film(const std::string& name, const Lut3d& normal) {
        // The first and third LUTs stay identity. A changed picture therefore comes from the
        // middle one, and reading the wrong slot would show up as an unchanged gradient.
        const auto identity = morvanta::tools::encode_square_lut(morvanta::tools::identity_lut(16));
        morvanta::tools::write_package(
            (folder / name).string(), morvanta::tools::PackageKind::film, {{"nsid", name}},
            {identity, morvanta::tools::encode_square_lut(normal), identity},
            morvanta::profile_key());
    }

    // The normal LUT alone (ISO index 0, full opacity, no compression) over the gradient.
    std::vector<Rgba> render(const std::string& name, const std::string& local_path = {},
                             const std::string& storage_dir = {}) {
        morvanta::State state;
        // By default the path is the name with a leading slash, which the profile resolves against
        // the storage folder set next. The fallback test passes its own path and folder.
        state.film.profile.set_profile(name, local_path.empty() ? "/" + name : local_path);
        state.film.profile.set_storage_dir_path(storage_dir.empty() ? folder.string()
                                                                    : storage_dir);
        state.film.profile.set_cache_dir_path((folder / "cache").string());
        // Set by hand, as no install step runs here to mark the profile as present.
        state.film.profile.is_exist = true;
        state.film.iso_index = 0.0f;
        state.film.opacity.value = 100.0f;
        state.film.compression_enabled = false;
        state.film.compensate_paper = false;

        morvanta::TextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        const std::vector<Rgba> input = gradient();
        const auto source = morvanta::TextureHolder::Make(queue(), desc, input.data());
        const auto destination = morvanta::TextureHolder::Make(queue(), desc, nullptr);
        morvanta::FilmProfileKernel kernel(queue(), morvanta::film_profile_inputs(state), source,
                                           destination, true, "");
        kernel.process();
        std::vector<Rgba> output(input.size());
        // The fatal ASSERT macros return void and cannot be used in a function that returns a
        // value. After a failed read the zero-filled output is still returned, and the caller's
        // comparison fails too.
        EXPECT_EQ(
            destination->get_contents(output.data(), output.size() * sizeof(Rgba)).code.value(), 0);
        return output;
    }

    // Takes a plain function, so a test can pass the one its LUT was sampled from. Alpha is not
    // compared.
    static void expect_mapped(const std::vector<Rgba>& output, Rgb (*f)(const Rgb&)) {
        const std::vector<Rgba> input = gradient();
        for (std::size_t i = 0; i < input.size(); ++i) {
            const Rgb want = f({input[i][0], input[i][1], input[i][2]});
            for (int c = 0; c < 3; ++c) {
                // Stops at the first wrong channel, but leaves only this helper: the calling test
                // carries on.
                ASSERT_NEAR(output[i][c], want[c], kLutPrecision)
                    << "texel " << i << " channel " << c;
            }
        }
    }

    fs::path folder;
};

// The expected mapping for an identity LUT, and also for the fallback.
Rgb same(const Rgb& c) {
    return c;
}

// Linear in each cell, so trilinear reading reproduces it between the cells too.
Rgb rotated(const Rgb& c) {
    return {c[1], c[2], 1.0f - c[0]};
}

TEST_F(FilmPackages, IdentityLutsKeepTheGradient) {
    write_film("identity.mlut", morvanta::tools::identity_lut(16));
    expect_mapped(render("identity.mlut"), same);
    EXPECT_FALSE(fs::is_empty(folder / "cache")) << "the decoded cache was written";
}

TEST_F(FilmPackages, AKnownLutChangesTheGradientAsItSays) {
    // The first texel (0.04, 0.96, 0.04) has to come out as (0.96, 0.04, 0.96).
    write_film("rotated.mlut", morvanta::tools::sampled_lut(16, rotated));
    expect_mapped(render("rotated.mlut"), rotated);
}

TEST_F(FilmPackages, AReplacedPackageChangesTheNextRender) {
    write_film("stock.mlut", morvanta::tools::identity_lut(16));
    // This render also fills the caches, so the second one has an old entry that it must not
    // reuse.
    expect_mapped(render("stock.mlut"), same);
    // Has to be read before the overwrite, which replaces the time.
    const auto written = fs::last_write_time(folder / "stock.mlut");
    write_film("stock.mlut", morvanta::tools::sampled_lut(16, rotated));
    // A file system with coarse times could give the replacement the same stamp.
    fs::last_write_time(folder / "stock.mlut", written + std::chrono::seconds(1));
    expect_mapped(render("stock.mlut"), rotated);
}

TEST_F(FilmPackages, APathOutsideTheStorageFolderRendersTheFallback) {
    // A package that exists, named from a storage folder below it.
    write_film("rotated.mlut", morvanta::tools::sampled_lut(16, rotated));
    // From this folder the path below climbs one level and would reach the real package. Following
    // it would give the rotated colours, so an unchanged gradient shows that it was refused.
    fs::create_directories(folder / "storage");
    expect_mapped(render("rotated.mlut", "\\..\\rotated.mlut", (folder / "storage").string()),
                  same);
    // The same package named from its own folder renders.
    expect_mapped(render("rotated.mlut"), rotated);
}

TEST_F(FilmPackages, TheCacheBuildsFromRealPackagesAndTriesFailuresAgain) {
    morvanta::FilmProfileCache cache;
    const std::string path = (folder / "stock.mlut").string();
    const std::string cache_dir = (folder / "cache").string();
    // Path, cache folder and key are the same in every call, so results differ only through the
    // file on disk, the colour space and what the cache remembers.
    const auto lookup = [&](const morvanta::states::ColorSpace& space = {}) {
        return morvanta::FilmProfile::from_cache(cache, queue(), path, cache_dir,
                                                 morvanta::profile_key(), space, MVNT_None);
    };
    EXPECT_FALSE(lookup()) << "no package yet";

    // The file now exists but cannot be parsed. Neither this failure nor the missing file before
    // it may be remembered, or the good package written next would not be found.
    write_text(path, "<x:xmpmeta damaged");
    EXPECT_FALSE(lookup()) << "a damaged package";

    write_film("stock.mlut", morvanta::tools::identity_lut(16));
    const auto built = lookup();
    ASSERT_TRUE(built) << "the package that appeared is found";
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(built->get_clut(slot)) << slot;
    }
    // Slots run from 0 to 2, and an index past the end gives nothing.
    EXPECT_FALSE(built->get_clut(3));
    // An unchanged file and colour space return the same object, not an equal rebuilt one.
    EXPECT_EQ(lookup(), built);
    morvanta::states::ColorSpace other;
    other.id = "rec_2020_g22";
    // The colour space is part of what identifies an entry, so the same file yields a second
    // object.
    const auto for_other_space = lookup(other);
    ASSERT_TRUE(for_other_space);
    EXPECT_NE(for_other_space, built);

    const auto written = fs::last_write_time(path);
    write_film("stock.mlut", morvanta::tools::sampled_lut(16, rotated));
    fs::last_write_time(path, written + std::chrono::seconds(1));
    // Asked with the default colour space again, so the newer file alone accounts for the
    // different object.
    const auto replaced = lookup();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, built);
}

} // namespace
