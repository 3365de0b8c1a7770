// Converted profile LUTs kept on disk: a stored conversion gives the texels of a fresh one bit
// for bit, through the film profile cache too, and a file that is damaged, cut short or of
// another key is never used: the LUT is built again and the file replaced.
#include "gpu/framework/clut_transform.h"
#include "gpu/kernels/converted_lut_cache.h"
#include "gpu/kernels/film_profile.h"
#include "gpu/kernels/profile_lut.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/kernels/profile_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace converted_lut = morvanta::converted_lut;
using morvanta::CLut;
using morvanta::test::queue;
using morvanta::test::Rgb;
using Payload = std::vector<std::uint8_t>;

// A square LUT payload of its own for each `k`: the tests run at once over one cache folder.
Payload payload(float k) {
    return morvanta::test::make_square_lut(
               [k](const Rgb& c) {
                   // The swapped channels and the square make a transform that is not the
                   // identity, and k changes the payload's contents. Each test uses values of k
                   // that no other test uses, so none disturbs another's file.
                   return Rgb{c[1], c[2], k * c[0] * c[0]};
               },
               16)
        .payload;
}

// Reads the texture back to host memory. A failed read is reported, but the vector is still
// returned.
std::vector<float> texels(const CLut& lut) {
    std::vector<float> values;
    EXPECT_EQ(lut.get_texture()->get_contents(values).code.value(), 0);
    return values;
}

// Tells the two origins apart by type: a LUT converted just now is a CLutTransform, one loaded
// from disk is not. A null pointer would also count as stored, so callers check for null first.
bool is_stored(const std::shared_ptr<CLut>& lut) {
    return dynamic_cast<const morvanta::CLutTransform*>(lut.get()) == nullptr;
}

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes can be read as soon
    // as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Takes the ordinary route, which uses the file in the default folder if it is valid and otherwise
// converts and stores. On failure it records the error and returns null.
std::shared_ptr<CLut> built(const Payload& payload) {
    auto lut = morvanta::make_profile_lut(queue(), payload, CLut::lut_3D);
    EXPECT_TRUE(lut.has_value());
    return lut ? *lut : nullptr;
}

// The path of the payload's file in the default folder, after a fresh build replaced it.
std::string fresh_file(const Payload& payload, std::shared_ptr<CLut>& fresh) {
    const std::string path =
        converted_lut::file_path(queue(), payload, CLut::lut_3D, converted_lut::default_folder());
    // Without this, a file left by an earlier run would be loaded and the build would not be
    // fresh. Removing a file that is absent is no error.
    fs::remove(path);
    fresh = built(payload);
    EXPECT_TRUE(fresh && !is_stored(fresh));
    EXPECT_TRUE(fs::exists(path));
    return path;
}

TEST(ConvertedLutCache, AStoredConversionGivesTheFreshTexelsBitForBit) {
    const Payload lut = payload(1.0f);
    std::shared_ptr<CLut> fresh;
    fresh_file(lut, fresh);
    ASSERT_TRUE(fresh);
    // The same call again now finds the file that fresh_file left behind.
    const std::shared_ptr<CLut> stored = built(lut);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(is_stored(stored));
    EXPECT_EQ(stored->get_lut_type(), fresh->get_lut_type());
    EXPECT_EQ(stored->get_lut_size(), fresh->get_lut_size());
    EXPECT_EQ(stored->get_texture()->get_desc(), fresh->get_texture()->get_desc());
    const std::vector<float> a = texels(*fresh);
    const std::vector<float> b = texels(*stored);
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than comparing floats: it tells -0 from 0 and accepts equal
    // NaNs. The sizes must be asserted first.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);

    // A new process's film profile, from its package, takes the stored conversion.
    morvanta::test::PackageFolder packages;
    // The same key writes the package and opens it below.
    const std::vector<std::uint8_t> key(32, 7);
    const std::string package = packages.write("film.mlut", {lut}, key);
    // A new, empty cache, so the LUT cannot come from memory.
    morvanta::FilmProfileCache films;
    const auto profile =
        morvanta::FilmProfile::from_cache(films, queue(), package, packages.folder(), key, {}, 0);
    ASSERT_TRUE(profile);
    ASSERT_TRUE(profile->get_clut(0));
    EXPECT_TRUE(is_stored(profile->get_clut(0)));
    EXPECT_EQ(texels(*profile->get_clut(0)), a);
}

TEST(ConvertedLutCache, AFileThatIsNotWholeOrOfThisKeyIsRebuiltAndReplaced) {
    const Payload lut = payload(0.9f);
    std::shared_ptr<CLut> fresh;
    const std::string path = fresh_file(lut, fresh);
    ASSERT_TRUE(fresh);
    // The intact bytes serve twice: the damaged variants are made from them, and every rebuilt
    // file must equal them.
    const std::string good = read(path);
    std::shared_ptr<CLut> unused;
    // A valid file in itself, but made for another payload.
    const std::string other = read(fresh_file(payload(0.8f), unused));
    // Makes sure that the first 20 bytes and the last 16 are far apart, so the cuts hit different
    // parts.
    ASSERT_GT(good.size(), 4096U);

    const struct {
        const char* what;
        std::function<std::string()> bytes;
    } rows[] = {
        {"empty", [] { return std::string(); }},
        {"cut in the header", [&] { return good.substr(0, 20); }},
        {"cut in the texels", [&] { return good.substr(0, good.size() - 16); }},
        {"longer than its texels", [&] { return good + "x"; }},
        {"a texel changed",
         [&] {
             std::string bytes = good;
             // Flips one bit and leaves the length alone, so a check of the size could not notice
             // it.
             bytes[bytes.size() - 5] ^= 0x10;
             return bytes;
         }},
        {"a foreign kind of file",
         [&] {
             std::string bytes = good;
             bytes[0] = 'X';
             return bytes;
         }},
        {"another build's key",
         [&] {
             std::string bytes = good;
             const std::size_t at = bytes.find("driver ");
             // Changes the first character after the seven of "driver ", leaving the texels
             // intact.
             bytes[at + 7] ^= 0x01;
             return bytes;
         }},
        {"another payload's conversion", [&] { return other; }},
    };
    const std::vector<float> expected = texels(*fresh);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write(path, row.bytes());
        // Must come before built, which would replace the damaged file.
        EXPECT_EQ(converted_lut::load(queue(), lut, CLut::lut_3D, converted_lut::default_folder()),
                  nullptr);
        const std::shared_ptr<CLut> again = built(lut);
        ASSERT_TRUE(again);
        EXPECT_FALSE(is_stored(again));
        EXPECT_EQ(texels(*again), expected);
        // Equality with the first file also shows that its contents do not vary from one build to
        // the next.
        EXPECT_EQ(read(path), good);
    }
}

TEST(ConvertedLutCache, TheLeastRecentlyUsedFilesGoBeyondTheBound) {
    // A private folder, because the bound removes files and would hit those of tests running at
    // the same time.
    const fs::path own = fs::temp_directory_path() / ("converted-luts-" + std::to_string(getpid()));
    fs::create_directories(own);
    const Payload first = payload(0.7f);
    const Payload second = payload(0.6f);
    std::shared_ptr<CLut> fresh;
    // The size of one stored file, used below as the whole budget.
    const std::uint64_t one = fs::file_size(fresh_file(first, fresh));
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(converted_lut::store(queue(), first, CLut::lut_3D, *fresh, own.string()));
    // Another key's file of the same size: the bound holds one of them.
    ASSERT_TRUE(converted_lut::store(queue(), second, CLut::lut_3D, *fresh, own.string(), one));
    // The older file has to go, while the one just written stays although it fills the bound
    // alone.
    EXPECT_FALSE(fs::exists(converted_lut::file_path(queue(), first, CLut::lut_3D, own.string())));
    EXPECT_TRUE(fs::exists(converted_lut::file_path(queue(), second, CLut::lut_3D, own.string())));
    fs::remove_all(own);
}

} // namespace
