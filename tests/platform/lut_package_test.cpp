// The film (MLUT) and camera (CLUT) package readers over packages written by the fixture
// generator: payloads, attributes, the decoded cache and what damaged input gives.
#include "core/states/hash.h"
#include "platform/blowfish.h"
#include "platform/clut_package.h"
#include "platform/mlut_package.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::ClutPackage;
using morvanta::platform::MlutPackage;
using morvanta::tools::Attributes;
using morvanta::tools::PackageKind;
using Bytes = std::vector<std::uint8_t>;

// These tests write packages with the fixture generator under one fixed key, load them through
// MlutPackage or ClutPackage and compare what comes back with what went in. A load given a cache
// folder leaves a .meta file with the attributes there and the payloads enciphered beside it,
// under names made from the package's path text, and a later load can be served from them. Several
// tests therefore move, replace or damage either the package or the cache to see which of the two
// answered. The fixture gives each test a new root folder with an empty cache inside.
const Bytes kKey = [] {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The cast keeps the low eight bits: byte 0 is 3, byte 1 is 14, and byte 23 would be 256
        // and wraps to 0.
        key[i] = static_cast<std::uint8_t>(i * 11 + 3);
    }
    return key;
}();

// Makes a payload that differs with the shift, so that a test can tell which one came back and in
// what order. The first component is scaled down and the third raised up to a limit of 1: with a
// shift of 0.3, (1, 0.5, 0.9) becomes (0.7, 0.5, 1).
Bytes lut_payload(float shift) {
    return morvanta::tools::encode_square_lut(
        morvanta::tools::sampled_lut(4, [shift](std::array<float, 3> c) {
            return std::array<float, 3>{c[0] * (1 - shift), c[1], std::min(1.0f, c[2] + shift)};
        }));
}

// The payloads are built at the first call and shared by reference afterwards. A test that wants
// to add to them takes a copy, and their order counts, as loads are compared with the whole list.
const std::vector<Bytes>& three_payloads() {
    static const std::vector<Bytes> payloads = {lut_payload(0.1f), lut_payload(0.2f),
                                                lut_payload(0.3f)};
    return payloads;
}

// The values are text, numbers and flags included, and the accessors convert them. Revision 7 and
// impact 0.25 differ from the fallbacks of 0 and 1, so a value that was read can't be mistaken for
// a missing one.
const Attributes kFilmAttributes = {{"nsid", "acme-color-100"},   {"nscaption", "Acme Color 100"},
                                    {"nsrevision", "7"},          {"nsexpandImpact", "0.25"},
                                    {"nsisVideoEnabled", "True"}, {"nsisPhotoEnabled", "False"},
                                    {"nsISOIndex", "400"},        {"nsfilmType", "2"}};

// A file that can't be opened gives an empty string, since the iterator is then at its end from
// the start.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The string is written by its length, so zero bytes inside it reach the file; what the file held
// before is dropped.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

bool contains(const std::string& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

class Packages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "morvanta-packages-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in the buffer it is given, which is why
        // the pattern is a local string that can be changed, and it creates the folder under a
        // name not yet in use.
        root = ::mkdtemp(pattern.data());
        cache = root + "/cache";
        fs::create_directories(cache);
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns the same path text the package was written under. Tests must pass it to load()
    // unchanged if they look for cache files through mlut_base(), and a second call with the same
    // name writes to the same path.
    std::string film(const std::string& name, const std::vector<Bytes>& payloads,
                     const Attributes& attributes = kFilmAttributes) {
        const std::string path = root + "/" + name;
        morvanta::tools::write_package(path, PackageKind::film, attributes, payloads, kKey);
        return path;
    }
    std::string camera(const std::string& name, const std::vector<Bytes>& payloads,
                       const Attributes& attributes) {
        const std::string path = root + "/" + name;
        morvanta::tools::write_package(path, PackageKind::camera, attributes, payloads, kKey);
        return path;
    }
    // Gives the common start of a film package's cache files, to which tests add ".meta" or
    // ".clut0" to ".clut2". The hash covers the path's text and not the package's content, so a
    // replaced package keeps its cache names.
    std::string mlut_base(const std::string& path) const {
        return cache + "/mlut_" + morvanta::fnv1a_64_decimal(path);
    }
    // A camera package has its own prefix and a single payload file, so its ending is ".clut"
    // without a number.
    std::string clut_base(const std::string& path) const {
        return cache + "/clut_" + morvanta::fnv1a_64_decimal(path);
    }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cache)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no promised order; sorting lets tests compare the names with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root;
    // The cache lies inside the root, so removing the root in TearDown clears both.
    std::string cache;
};

TEST_F(Packages, AFilmPackageLoadsItsPayloadsAndCachesThemEnciphered) {
    const std::string path = film("acme.mlut", three_payloads());
    const auto loaded = MlutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->get_luts(), three_payloads());
    EXPECT_EQ(loaded->profile_id(), "acme-color-100");
    EXPECT_EQ(loaded->revision(), 7);

    const std::string base = mlut_base(path);
    const std::string stem = fs::path(base).filename().string();
    EXPECT_EQ(cache_files(), (std::vector<std::string>{stem + ".clut0", stem + ".clut1",
                                                       stem + ".clut2", stem + ".meta"}));
    const auto meta = nlohmann::json::parse(read_text(base + ".meta"));
    EXPECT_EQ(meta.at("lut_count"), 3);
    EXPECT_EQ(read_text(base + ".meta"), meta.dump()); // compact, keys sorted
    for (int i = 0; i < 3; ++i) {
        const std::string sealed = read_text(base + ".clut" + std::to_string(i));
        // Blowfish works on blocks of 8 bytes, so a file of whole blocks has a size that divides
        // by 8.
        EXPECT_EQ(sealed.size() % 8, 0u);
        EXPECT_EQ(sealed.find("PNG"), std::string::npos) << i;
        for (const Bytes& payload : three_payloads()) {
            EXPECT_FALSE(contains(sealed, Bytes(payload.begin() + 16, payload.begin() + 48)));
        }
    }

    // The cache alone serves the next load; its attributes come back as text values.
    fs::rename(path, root + "/away.mlut");
    // The same path text is used although no file is there any more: it still leads to the cache
    // names, and only the cache can answer.
    const auto cached = MlutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(cached->get_luts(), three_payloads());
    EXPECT_EQ(cached->get_attributes().size(), loaded->get_attributes().size());
    const auto impact = cached->get_attribute("nsexpandImpact");
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->typeId(), Exiv2::xmpText);
    EXPECT_FLOAT_EQ(cached->expand_impact(), 0.25f);
    EXPECT_EQ(cached->profile_id(), "acme-color-100");
}

TEST_F(Packages, SkipCacheReadsThePackageAndRewritesTheCache) {
    const std::string path = film("acme.mlut", three_payloads());
    ASSERT_TRUE(MlutPackage::load(path, kKey, cache, false));
    const std::string meta = mlut_base(path) + ".meta";
    const std::string written = read_text(meta);
    // A cache that disagrees with the package: only a skip-cache load may ignore it.
    auto altered = nlohmann::json::parse(written);
    // The planted attribute exists in the cache and not in the package, so finding it in a loaded
    // package tells which source was read.
    altered["meta"].push_back({{"key", "Xmp.Morvanta.planted"}, {"type_id", 0}, {"value", "x"}});
    write_text(meta, altered.dump());
    ASSERT_TRUE(MlutPackage::load(path, kKey, cache, false)
                    ->get_attributes()
                    .entries()
                    .contains("Xmp.Morvanta.planted"));

    // The last argument, true here, makes the load pass over the cache and read the package.
    const auto fresh = MlutPackage::load(path, kKey, cache, true);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->get_attributes().entries().contains("Xmp.Morvanta.planted"));
    // The rewritten file equals the first one byte for byte, so the planted entry is gone and the
    // same package gives the same text each time.
    EXPECT_EQ(read_text(meta), written);
}

TEST_F(Packages, AReplacedPackageIsReadAgain) {
    const std::string path = film("acme.mlut", three_payloads());
    ASSERT_TRUE(MlutPackage::load(path, kKey, cache, false));
    const std::vector<Bytes> newer = {lut_payload(0.5f), lut_payload(0.6f), lut_payload(0.7f)};
    // File times advance in steps, and two writes close together can carry the same one. The pause
    // helps to set the new package's time apart from that of the cache written just before.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The same name gives the same path and so the same cache files, which still hold the old
    // payloads and revision 7 when the next load starts.
    film("acme.mlut", newer, {{"nsid", "acme-color-100"}, {"nsrevision", "8"}});
    const auto loaded = MlutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->get_luts(), newer);
    EXPECT_EQ(loaded->revision(), 8);
}

TEST_F(Packages, OnlyTheFirstThreePayloadItemsArePayloads) {
    std::vector<Bytes> four = three_payloads();
    four.push_back(lut_payload(0.9f));
    const auto loaded = MlutPackage::load(film("four.mlut", four), kKey, cache, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->get_luts(), three_payloads());
    // Items in an XMP array are counted from 1, so [4] is the fourth payload. It is left among the
    // attributes under its own key and not returned as a payload.
    EXPECT_TRUE(loaded->get_attributes().entries().contains(
        std::string(MlutPackage::kPayloadPrefix) + "clutList[4]"));
}

TEST_F(Packages, APackageWithoutPayloadsIsExtractedEveryTime) {
    const std::string path = film("empty.mlut", {});
    const auto loaded = MlutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->get_luts().empty());
    // The count of 0 is written to the cache, yet it doesn't make an entry that a later load can
    // use.
    EXPECT_EQ(nlohmann::json::parse(read_text(mlut_base(path) + ".meta")).at("lut_count"), 0);
    // Without the package the cache cannot serve the load.
    fs::rename(path, root + "/away.mlut");
    const auto again = MlutPackage::load(path, kKey, cache, false);
    ASSERT_FALSE(again);
    // 602 is the code for a package that can't be opened or found; a file that is there but can't
    // be used gives 604.
    EXPECT_EQ(again.error().code.value(), 602);
}

TEST_F(Packages, OpenReadsTheAttributesOnly) {
    const std::string path = film("acme.mlut", three_payloads());
    // open() gets no key, so it can't decipher the payloads. They stay in the attributes as text,
    // and get_luts() is empty.
    const auto opened = MlutPackage::open(path);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened->get_luts().empty());
    for (int i = 1; i <= 3; ++i) {
        const auto item = opened->get_attributes().get(std::string(MlutPackage::kPayloadPrefix) +
                                                       "clutList[" + std::to_string(i) + "]");
        ASSERT_TRUE(item) << i;
        EXPECT_FALSE(item->toString().empty());
    }
    // The film attributes hold no blending mode, so this 0 is the fallback, while the impact on
    // the next line was read.
    EXPECT_EQ(opened->expand_blending_mode(), 0);
    EXPECT_FLOAT_EQ(opened->expand_impact(), 0.25f);
    EXPECT_TRUE(cache_files().empty());
}

TEST_F(Packages, CacheNamesFollowTheFolderAndThePathText) {
    const std::string path = film("acme.mlut", three_payloads());
    // A slash at the end of the cache folder must not change the file names: the check looks them
    // up without it.
    ASSERT_TRUE(MlutPackage::load(path, kKey, cache + "/", false));
    EXPECT_TRUE(fs::exists(mlut_base(path) + ".meta"));
    // This text leads to the same file, but its hash differs because the path is not normalized
    // first.
    const std::string other_text = root + "/./acme.mlut";
    ASSERT_TRUE(MlutPackage::load(other_text, kKey, cache, false));
    EXPECT_TRUE(fs::exists(mlut_base(other_text) + ".meta"));
    // Each of the two path texts has three payload files and one .meta file, which makes 8.
    EXPECT_EQ(cache_files().size(), 8u);
}

TEST(MlutAccessors, DefaultsAndFallbacks) {
    // Builds a package in memory from a path and attributes, without a file, key or cache, so the
    // accessors are tested alone.
    const auto with = [](const std::string& path, const Attributes& attributes) {
        MlutPackage package;
        package.path = path;
        for (const auto& [name, text] : attributes) {
            package.attributes.set(MlutPackage::kAttributePrefix + name, Exiv2::XmpTextValue(text));
        }
        return package;
    };
    const MlutPackage bare = with("D:\\LUTs\\film\\kodak.mlut", {});
    // With neither an id nor a caption the name comes from the path. A backslash counts as a
    // separator here too, and the extension is dropped.
    EXPECT_EQ(bare.profile_id(), "kodak");
    // Only the last extension goes, so a dot inside the name stays.
    EXPECT_EQ(with("/home/u/LUTs/film/kodak.gold.mlut", {}).profile_id(), "kodak.gold");
    EXPECT_EQ(with("", {}).profile_id(), "");
    EXPECT_EQ(with("x.mlut", {{"nscaption", "Gold"}}).profile_id(), "Gold");
    // An id that is present but empty still wins over the caption; the caption serves only when
    // the id is absent.
    EXPECT_EQ(with("x.mlut", {{"nsid", ""}, {"nscaption", "Gold"}}).profile_id(), "");
    EXPECT_EQ(bare.iso_index(), 100);
    EXPECT_FLOAT_EQ(bare.expand_impact(), 1.0f);
    EXPECT_EQ(bare.revision(), 0);
    EXPECT_FALSE(bare.is_video_enabled());

    const MlutPackage odd = with("x.mlut", {{"nsrevision", "many"},
                                            {"nsisVideoEnabled", "true"},
                                            {"nsexpandImpact", "0.5"},
                                            {"nsISOIndex", "3200"}});
    // Text that is not a number gives the same 0 as a missing revision.
    EXPECT_EQ(odd.revision(), 0);
    EXPECT_FALSE(odd.is_video_enabled()); // only "True" is true
    EXPECT_FLOAT_EQ(odd.expand_impact(), 0.5f);
    EXPECT_EQ(odd.iso_index(), 3200);

    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // Midnight UTC of that day is 1614816000, and 05:06:07 adds 18367 seconds. The result is thus
    // the written clock time taken in the zone set above, with the +02:00 not applied.
    EXPECT_EQ(with("x.mlut", {{"datetime", "2021-03-04T05:06:07+02:00"}}).datetime(), 1614834367);
    const std::time_t before = std::time(nullptr);
    // A date that can't be read gives the current time. The clock is read before the call, so the
    // result can't be smaller.
    EXPECT_GE(with("x.mlut", {{"datetime", "yesterday"}}).datetime(), before);
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(Packages, DamagedPackagesGiveAClearError) {
    // This is a whole packet as text, which the cases below shorten or overwrite.
    const std::string not_base64 =
        morvanta::tools::package_packet(PackageKind::film, kFilmAttributes, three_payloads(), kKey);
    std::string broken_payload = not_base64;
    // The tag "<rdf:value>" is 11 characters long, so this is the position of the first character
    // of its value.
    const auto value = broken_payload.find("<rdf:value>") + 11;
    // The twelve new characters lie outside the Base64 alphabet and contain no XML markup. The
    // packet still parses, and the load fails later, at the payload.
    broken_payload.replace(value, 12, "!!!!*%$#@!!!"); // no longer whole cipher blocks

    Bytes other_key = kKey;
    // One flipped bit is enough to make a different key.
    other_key[5] ^= 0x40;

    struct Case {
        const char* name;
        // This is a std::string because the binary case contains three zero bytes and gives its
        // length, 11; a plain C string would end at the first of them.
        std::string bytes;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"zero bytes", "", 604, "could not be parsed"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), 604, "could not be parsed"},
        {"plain text", "just some words", 604, "could not be parsed"},
        {"XML that is not XMP", "<a><b/></a>", 604, "could not be parsed"},
        {"truncated packet", not_base64.substr(0, not_base64.size() / 2), 604,
         "could not be parsed"},
        {"payload not Base64", broken_payload, 604, "could not be deciphered"},
    };
    for (const auto& c : cases) {
        // The cases share one path, so each overwrites the file before it, and a cache left by one
        // of them would show in the check after the loop.
        const std::string path = root + "/damaged.mlut";
        write_text(path, c.bytes);
        const auto loaded = MlutPackage::load(path, kKey, cache, false);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().code.value(), c.code) << c.name;
        EXPECT_NE(loaded.error().message().find("Morvanta error: mlut xmp file " + path),
                  std::string::npos)
            << c.name;
        EXPECT_NE(loaded.error().message().find(c.text), std::string::npos) << c.name;
    }
    EXPECT_TRUE(cache_files().empty()) << "nothing of a failed package is cached";

    const auto missing = MlutPackage::load(root + "/missing.mlut", kKey, cache, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code.value(), 602);
    EXPECT_EQ(missing.error().message(), "Morvanta error: mlut xmp file " + root +
                                             "/missing.mlut could not be opened or found");

    // Under another key the payloads decipher to nothing usable.
    const auto wrong_key =
        MlutPackage::load(film("acme.mlut", three_payloads()), other_key, {}, false);
    // Both outcomes are accepted: deciphering with the wrong key may fail, or may end in bytes
    // that look complete but are not the payloads.
    EXPECT_TRUE(!wrong_key || wrong_key->get_luts() != three_payloads());
}

TEST_F(Packages, ADamagedCacheIsRemovedAndRebuiltFromThePackage) {
    const std::string path = film("acme.mlut", three_payloads());
    ASSERT_TRUE(MlutPackage::load(path, kKey, cache, false));
    const std::string base = mlut_base(path);
    const std::string good_meta = read_text(base + ".meta");
    // The truncated case keeps 13 of these bytes, one block of 8 and 5 over, which can't be whole
    // cipher blocks.
    const std::string good_payload = read_text(base + ".clut1");

    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"meta is not JSON", [&] { write_text(base + ".meta", "{\"lut_count\": 3,"); }},
        {"meta lacks meta", [&] { write_text(base + ".meta", "{\"lut_count\":3}"); }},
        {"meta names more LUTs than exist",
         [&] {
             auto meta = nlohmann::json::parse(good_meta);
             meta["lut_count"] = 3;
             write_text(base + ".meta", meta.dump());
             // The count above is still the 3 that was there; taking this file away is what makes
             // the two disagree.
             fs::remove(base + ".clut2");
         }},
        {"meta names more LUTs than a package holds",
         [&] {
             auto meta = nlohmann::json::parse(good_meta);
             // A package gives at most three payloads, so this count must be turned down and the
             // package read in its place.
             meta["lut_count"] = 1000000;
             write_text(base + ".meta", meta.dump());
         }},
        {"truncated payload", [&] { write_text(base + ".clut1", good_payload.substr(0, 13)); }},
        {"empty payload", [&] { write_text(base + ".clut1", ""); }},
        {"payload of another key",
         [&] {
             Bytes sealed;
             Bytes other = kKey;
             other[0] ^= 1;
             // The result is made of whole blocks and has the right length, so the file's size
             // doesn't show that the key was another.
             morvanta::platform::Blowfish(other).encrypt(three_payloads()[1], sealed);
             write_text(base + ".clut1", std::string(sealed.begin(), sealed.end()));
         }},
    };
    for (const auto& c : cases) {
        // The cases run in order on the same cache, so each starts from what the load before it
        // rebuilt.
        c.damage();
        const auto loaded = MlutPackage::load(path, kKey, cache, false);
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message();
        // A payload of another key may still decipher to some bytes; the others must be exact.
        if (std::string(c.name) != "payload of another key") {
            EXPECT_EQ(loaded->get_luts(), three_payloads()) << c.name;
            EXPECT_EQ(read_text(base + ".clut1"), good_payload) << c.name;
        }
        // With false as its last argument parse() doesn't throw on bad JSON but returns a
        // discarded value, which is not an object, so the check fails cleanly.
        EXPECT_TRUE(nlohmann::json::parse(read_text(base + ".meta"), nullptr, false).is_object())
            << c.name;
    }

    // Without the package a damaged cache is an error, never half a package.
    write_text(base + ".clut1", good_payload.substr(0, 8));
    fs::remove(path);
    const auto lost = MlutPackage::load(path, kKey, cache, false);
    ASSERT_FALSE(lost);
    // The error is the one for a missing package, since the load turned to the package after
    // giving up the cache.
    EXPECT_EQ(lost.error().code.value(), 602);
    // The damaged entry was removed although there was nothing to rebuild it from.
    EXPECT_FALSE(fs::exists(base + ".meta"));
}

const Attributes kCameraAttributes = {{"nsvendor", "Acme"}, {"nsmodel", "X1"},
                                      {"nsformat", "RAF"},  {"nscaption", "Acme X1"},
                                      {"nsrevision", "4"},  {"nsisPhotoEnabled", "True"}};

TEST_F(Packages, ACameraPackageLoadsItsPayloadAndCachesIt) {
    const Bytes payload = lut_payload(0.4f);
    const std::string path = camera("x1.clut", {payload}, kCameraAttributes);
    const auto loaded = ClutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->get_lut(), payload);
    // The id joins vendor, model and format with dashes; the caption, "Acme X1", is not used
    // although it is present.
    EXPECT_EQ(loaded->profile_id(), "Acme-X1-RAF");
    EXPECT_EQ(loaded->revision(), 4);
    EXPECT_TRUE(loaded->is_photo_enabled());
    EXPECT_FALSE(loaded->is_video_enabled());

    const std::string base = clut_base(path);
    const auto meta = nlohmann::json::parse(read_text(base + ".meta"));
    // A camera package has a single payload, so its .meta file needs no count.
    EXPECT_FALSE(meta.contains("lut_count"));
    EXPECT_TRUE(meta.at("meta").is_array());
    EXPECT_FALSE(contains(read_text(base + ".clut"), Bytes(payload.begin(), payload.begin() + 32)));

    fs::rename(path, root + "/away.clut");
    const auto cached = ClutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(cached->get_lut(), payload);
    EXPECT_EQ(cached->vendor(), "Acme");

    // A truncated payload file is rebuilt once the package is back.
    write_text(base + ".clut", read_text(base + ".clut").substr(0, 20));
    fs::rename(root + "/away.clut", path);
    const auto rebuilt = ClutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->get_lut(), payload);
    // The cut file had 20 bytes, two blocks and half of a third, so a size that divides by 8 shows
    // that it was written anew.
    EXPECT_EQ(read_text(base + ".clut").size() % 8, 0u);
}

TEST_F(Packages, ACameraPackageHasOnePayloadItem) {
    const Bytes first = lut_payload(0.1f);
    const auto two =
        ClutPackage::load(camera("two.clut", {first, lut_payload(0.2f)}, {}), kKey, cache, false);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->get_lut(), first);
    // As with a film's fourth item, the one beyond the limit remains an attribute under its own
    // key.
    EXPECT_TRUE(two->get_attributes().entries().contains(
        "Xmp.Morvanta.mlutClutList.undo[1]/rdf:clutList[2]"));
    // Without vendor, model and format the three parts are empty and only the two dashes between
    // them are left.
    EXPECT_EQ(two->profile_id(), "--");

    // Without a payload: one block of padding is cached, and every load extracts again.
    const std::string path = camera("none.clut", {}, kCameraAttributes);
    const auto none = ClutPackage::load(path, kKey, cache, false);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->get_lut().empty());
    EXPECT_EQ(fs::file_size(clut_base(path) + ".clut"), 8u);
    fs::remove(path);
    const auto again = ClutPackage::load(path, kKey, cache, false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "Morvanta error: clut xmp file " + path + " could not be opened or found");

    // The path exists again but holds no packet, so the error changes from not found to not
    // parsed.
    write_text(path, "not a packet");
    const auto damaged = ClutPackage::load(path, kKey, cache, false);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code.value(), 604);
    EXPECT_EQ(damaged.error().message(),
              "Morvanta error: clut xmp file " + path + " could not be parsed");
}

TEST_F(Packages, CopiesOwnTheirValues) {
    const auto loaded = MlutPackage::load(film("acme.mlut", three_payloads()), kKey, {}, false);
    ASSERT_TRUE(loaded);
    MlutPackage copy = *loaded;
    // If the copy shared its attributes with the original, this change would show in both ids
    // below.
    copy.attributes.set(std::string(MlutPackage::kAttributePrefix) + "nsid",
                        Exiv2::XmpTextValue("changed"));
    EXPECT_EQ(copy.profile_id(), "changed");
    EXPECT_EQ(loaded->profile_id(), "acme-color-100");
}

} // namespace
