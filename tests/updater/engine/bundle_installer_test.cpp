// The bundle installation against hostile and damaged archives: nothing outside the LUT folders
// of the container changes, each refused entry is named, and a broken archive installs nothing.
#include "tools/profile_packages/bundle_writer.h"
#include "updater/engine/bundle_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::common::profile::BundleInstallReport;
using morvanta::common::profile::BundleLimits;
using morvanta::common::profile::ProfilesBundle;
using morvanta::tools::BundleEntry;
using Kind = BundleEntry::Kind;

// A file that can't be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The slash is added before the prefix test so that a sibling doesn't slip through:
// "container/LUTs/film/a.mlut" is inside, "container/LUTs/film2" is not. The folder
// "container/LUTs" itself counts as outside, and so does references.json in it.
bool in_lut_folder(const fs::path& relative) {
    const std::string text = relative.generic_string();
    for (const char* folder :
         {"container/LUTs/film", "container/LUTs/print", "container/LUTs/camera"}) {
        if (text == folder || text.starts_with(std::string(folder) + "/")) {
            return true;
        }
    }
    return false;
}

// Builds a small container with preferences, a database file and one old package, and next to it a
// folder that no bundle may touch. The tests write an archive to bundle(), take a snapshot of the
// files, extract, and compare the snapshots, so any stray write shows up even at a path no test
// names.
class BundleInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("bundle-installer-" + std::to_string(std::random_device{}()));
        fs::create_directories(container() / "LUTs" / "film");
        fs::create_directories(m_root / "outside");
        std::ofstream(container() / "preferences.json") << R"({"__ACCESS_TOKEN__":"t"})";
        std::ofstream(container() / "film_profiles_1_4.db") << "database bytes";
        std::ofstream(container() / "LUTs" / "film" / "old.mlut") << "old package";
        // Names with ".." in the tests below lead to this very file, so an escape would change its
        // bytes and show in the snapshot.
        std::ofstream(m_root / "outside" / "victim.txt") << "victim";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path container() const { return m_root / "container"; }
    std::string bundle() const { return (m_root / "bundle.mvsbundle").string(); }

    // Every file and folder under the test root outside the container's LUT folders, with the
    // bytes of the files.
    std::map<std::string, std::string> outside_lut_folders() const {
        // A map sorts by path, so two snapshots compare equal whatever order the directory
        // iterator delivers.
        std::map<std::string, std::string> seen;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            const fs::path relative = fs::relative(entry.path(), m_root);
            // The archive is the tests' own input and lies under the root, so it is left out.
            if (in_lut_folder(relative) || entry.path() == bundle()) {
                continue;
            }
            // The link test has to come first, because is_regular_file() follows links and would
            // report a link to a file as the file itself.
            seen[relative.generic_string()] = entry.is_symlink()        ? "link"
                                              : entry.is_regular_file() ? read(entry)
                                                                        : "folder";
        }
        return seen;
    }

    // A refused entry doesn't make the result fail: it is listed in the report and the rest is
    // installed. The result is an error only when the bundle as a whole can't be used.
    morvanta::expected<BundleInstallReport> install(const BundleLimits& limits = {}) {
        return ProfilesBundle::extract(bundle(), container().string(), {}, limits);
    }

    fs::path m_root;
};

TEST_F(BundleInstallerTest, InstallsFoldersFilesAndReferences) {
    morvanta::tools::write_bundle(bundle(),
                                  {{Kind::folder, "LUTs/"},
                                   {Kind::folder, "LUTs/film/"},
                                   {Kind::file, "LUTs/film/a.mlut", "film a", true},
                                   // Listed before its folder, and its folder never listed at all.
                                   {Kind::file, "LUTs/print/p.mlut", "print p"},
                                   {Kind::file, "LUTs/camera/c.clut", "camera c"},
                                   {Kind::file, "LUTs/references.json", "{}"},
                                   {Kind::file, "LUTs/film/old.mlut", "new package"}});
    std::vector<float> progress;
    const auto before = outside_lut_folders();
    const auto report = ProfilesBundle::extract(bundle(), container().string(),
                                                [&progress](float p) { progress.push_back(p); });
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->refused.empty());
    EXPECT_EQ(read(container() / "LUTs/film/a.mlut"), "film a");
    EXPECT_EQ(read(container() / "LUTs/print/p.mlut"), "print p");
    EXPECT_EQ(read(container() / "LUTs/camera/c.clut"), "camera c");
    EXPECT_EQ(read(container() / "LUTs/film/old.mlut"), "new package");
    EXPECT_EQ(read(container() / "LUTs/references.json"), "{}");
    auto after = outside_lut_folders();
    // references.json is the one path expected to appear outside the LUT folders. Erasing it
    // checks that it was written, and what remains must equal the earlier snapshot exactly.
    EXPECT_EQ(after.erase("container/LUTs/references.json"), 1u);
    EXPECT_EQ(after, before) << "only the LUT folders and the references may change";
    // Progress is reported before each entry as its index times 100 / 7, the two folder entries
    // included, so the last value is 600 / 7, about 85.7, and not 100. The floats are compared
    // exactly; a formula that rounds differently would fail here.
    EXPECT_EQ(progress, (std::vector<float>{0, 100.0f / 7, 200.0f / 7, 300.0f / 7, 400.0f / 7,
                                            500.0f / 7, 600.0f / 7}));
    // The staging folder is gone.
    for (const auto& entry : fs::directory_iterator(container())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".bundle"));
    }
}

// Puts one bad entry in front of a good one and expects the bad one to be refused by name while
// the good one is installed. Names are judged with either separator. Counted from the container,
// "LUTs/film/../../../outside/victim.txt" climbs three levels to the test root and would reach the
// victim file.
TEST_F(BundleInstallerTest, RefusesEachHostileEntryAndKeepsTheRest) {
    // A megabyte of zeros shrinks to a tiny fraction of its size, which is what trips the ratio
    // limit.
    const std::string zeros(1 << 20, '\0');
    const struct {
        BundleEntry entry;
        const char* reason;
        // The first two numbers cap one entry and the whole bundle. A 2000-byte entry is over 1000
        // in the first of these cases; in the other it passes the entry cap but exceeds the total
        // of 1500. The four bytes of good.mlut must still fit afterwards, so a refused entry
        // doesn't use up the total.
        BundleLimits limits;
    } cases[] = {
        {{Kind::file, "/tmp/evil.mlut", "x"}, "absolute name", {}},
        {{Kind::file, "\\evil.mlut", "x"}, "absolute name", {}},
        {{Kind::file, "C:/evil.mlut", "x"}, "drive letter", {}},
        {{Kind::file, "C:evil.mlut", "x"}, "drive letter", {}},
        {{Kind::file, "../outside/victim.txt", "x"}, "\"..\"", {}},
        {{Kind::file, "LUTs/film/../../../outside/victim.txt", "x"}, "\"..\"", {}},
        {{Kind::file, "LUTs\\film\\..\\..\\preferences.json", "x"}, "\"..\"", {}},
        {{Kind::file, "LUTs/film/..", "x"}, "\"..\"", {}},
        {{Kind::folder, "LUTs/film/../../escape/"}, "\"..\"", {}},
        {{Kind::file, "preferences.json", "{}"}, "outside the LUT folders", {}},
        {{Kind::file, "film_profiles_1_4.db", "x"}, "outside the LUT folders", {}},
        {{Kind::file, "LUTs/other/x.mlut", "x"}, "outside the LUT folders", {}},
        {{Kind::file, "LUTs/film/cache/x.cache", "x"}, "outside the LUT folders", {}},
        {{Kind::symlink, "LUTs/film/link.mlut", "../../preferences.json"}, "link", {}},
        {{Kind::file, "LUTs/film/secret.mlut", "x", false, "password"}, "encrypted", {}},
        {{Kind::file, "LUTs/film/big.mlut", std::string(2000, 'b')},
         "larger than",
         {1000, 1u << 30, 200}},
        {{Kind::file, "LUTs/film/big.mlut", std::string(2000, 'b')},
         "would exceed",
         {1u << 30, 1500, 200}},
        {{Kind::file, "LUTs/film/bomb.mlut", zeros, true}, "compression ratio", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // The good entry comes second, so it is installed only if extraction goes on after a
        // refusal.
        morvanta::tools::write_bundle(bundle(),
                                      {c.entry, {Kind::file, "LUTs/film/good.mlut", "good"}});
        const auto before = outside_lut_folders();
        const auto report = install(c.limits);
        ASSERT_TRUE(report) << report.error().message();
        ASSERT_EQ(report->refused.size(), 1u);
        // The refusal begins with the name as it stands in the archive, backslashes included, and
        // not with a normalised form.
        EXPECT_TRUE(report->refused[0].starts_with(c.entry.name + ": ")) << report->refused[0];
        EXPECT_NE(report->refused[0].find(c.reason), std::string::npos) << report->refused[0];
        EXPECT_EQ(outside_lut_folders(), before);
        EXPECT_EQ(read(container() / "LUTs/film/good.mlut"), "good");
        // exists() follows links. This link would lead from LUTs/film two levels up to the
        // container's preferences.json, which is there, so a link that had been created would be
        // noticed. The snapshot can't show it, as it skips the LUT folders.
        EXPECT_FALSE(fs::exists(container() / "LUTs/film/link.mlut"));
        EXPECT_FALSE(fs::exists(container() / "LUTs/film/secret.mlut"));
        EXPECT_FALSE(fs::exists(container() / "LUTs/film/big.mlut"));
        EXPECT_FALSE(fs::exists(container() / "LUTs/film/bomb.mlut"));
        EXPECT_FALSE(fs::exists(container() / "LUTs/other"));
        // Removed so that the next round can't pass on the file left by this one.
        fs::remove(container() / "LUTs/film/good.mlut");
    }
}

TEST_F(BundleInstallerTest, RefusesDataThatFailsItsHeaders) {
    // A wrong CRC: the data is read whole and then thrown away.
    morvanta::tools::write_bundle(bundle(), {{Kind::file, "LUTs/film/bad.mlut", "bad bytes"},
                                             {Kind::file, "LUTs/film/good.mlut", "good"}});
    // Only the recorded checksum changes; the data stays intact, so the mismatch can be found only
    // after reading all of it.
    morvanta::tools::patch_entry_crc(bundle(), "LUTs/film/bad.mlut", 0x12345678);
    auto report = install();
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->refused.size(), 1u);
    EXPECT_EQ(report->refused[0], "LUTs/film/bad.mlut: CRC mismatch");
    EXPECT_FALSE(fs::exists(container() / "LUTs/film/bad.mlut"));
    EXPECT_EQ(read(container() / "LUTs/film/good.mlut"), "good");

    // A 1 GB claim in an archive of a few hundred bytes is refused before anything is written.
    morvanta::tools::write_bundle(bundle(),
                                  {{Kind::file, "LUTs/film/claim.mlut", std::string(64, 'c')}});
    // The header now claims 1000000000 bytes for 64 bytes of content, so the ratio check has to
    // act on the claimed size before the data is unpacked.
    morvanta::tools::patch_entry_size(bundle(), "LUTs/film/claim.mlut", 1000000000u);
    // Confirms that the archive itself stayed small and the size is a claim only.
    ASSERT_LT(fs::file_size(bundle()), 10000u);
    const auto before = outside_lut_folders();
    report = install();
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->refused.size(), 1u);
    EXPECT_NE(report->refused[0].find("compression ratio"), std::string::npos);
    EXPECT_FALSE(fs::exists(container() / "LUTs/film/claim.mlut"));
    EXPECT_EQ(outside_lut_folders(), before);
}

TEST_F(BundleInstallerTest, ABrokenArchiveInstallsNothing) {
    morvanta::tools::write_bundle(bundle(),
                                  {{Kind::file, "LUTs/film/a.mlut", std::string(5000, 'a')},
                                   {Kind::file, "LUTs/film/b.mlut", std::string(5000, 'b')}});
    const std::string whole = read(bundle());
    // A ZIP file keeps its directory at the end, so the first half has lost it even though most of
    // a.mlut's data is still there. The second case is an error page saved in place of a bundle.
    // Neither can be opened, and nothing may be rescued from the first.
    const std::string cases[] = {whole.substr(0, whole.size() / 2),
                                 "<html><body>404 not found</body></html>"};
    for (const std::string& bytes : cases) {
        std::ofstream(bundle(), std::ios::binary | std::ios::trunc) << bytes;
        const auto before = outside_lut_folders();
        const auto report = install();
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().code.value(), 400);
        EXPECT_EQ(report.error().message(), "Error opening archive: " + bundle());
        EXPECT_FALSE(fs::exists(container() / "LUTs/film/a.mlut"));
        EXPECT_EQ(outside_lut_folders(), before);
    }
    // An empty archive (its end record only) installs nothing and succeeds.
    std::ofstream(bundle(), std::ios::binary | std::ios::trunc)
        << std::string("PK\x05\x06") + std::string(18, '\0');
    // The signature and 18 zero bytes make 22 bytes, the length of a ZIP end record without a
    // comment, and its entry counts are zero. Such an archive is valid, so it must not be treated
    // like the unreadable ones above.
    const auto empty = install();
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->installed.empty());
}

TEST_F(BundleInstallerTest, ACancelledInstallationMovesNothing) {
    morvanta::tools::write_bundle(bundle(), {{Kind::file, "LUTs/film/a.mlut", "a"}});
    // Set before the call, so the outcome doesn't depend on timing. A cancelled run returns an
    // error, not a report with an empty list.
    const std::atomic<bool> cancelled{true};
    const auto report = ProfilesBundle::extract(bundle(), container().string(), {}, {}, &cancelled);
    ASSERT_FALSE(report);
    EXPECT_FALSE(fs::exists(container() / "LUTs/film/a.mlut"));
}

// Every file under the container with its bytes: what a refused bundle must leave as it was.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    // Unlike outside_lut_folders(), this takes in the LUT folders as well. Folders are recorded
    // too, so a staging folder left behind would also count as a change.
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        seen[fs::relative(entry.path(), folder).generic_string()] =
            entry.is_regular_file() ? read(entry.path()) : "folder";
    }
    return seen;
}

// A bundle that is hostile as a whole is refused whole: not one file of the container changes,
// the old package included, and the refusal says why.
TEST_F(BundleInstallerTest, AHostileBundleIsRefusedWholeAndChangesNothing) {
    using morvanta::tools::RawListing;
    const std::string good = "a good package";
    // Takes the stored data and the directory listing separately; each listing entry points to a
    // stream by its index. This allows archives that write_bundle() has no way to describe here,
    // with a name listed twice or several names on one stream.
    const auto raw = [this](std::vector<std::pair<std::string, std::string>> streams,
                            std::vector<RawListing> listing) {
        morvanta::tools::write_raw_bundle(bundle(), streams, listing);
    };
    const auto written = [this](std::vector<BundleEntry> entries) {
        morvanta::tools::write_bundle(bundle(), entries);
    };
    BundleLimits few;
    few.entry_count = 3;
    // Receives the staging folder and the paths relative to it, and returns a reason to refuse or
    // nothing to accept. It refuses only if b.mlut really exists in staging, so the case also
    // proves that the check runs after the files are unpacked and before they are moved.
    const morvanta::common::profile::StagedCheck refuse_b =
        [](const std::string& staging, const std::vector<std::string>& files) -> std::string {
        for (const std::string& file : files) {
            if (file == "LUTs/film/b.mlut" && fs::exists(staging + "/" + file)) {
                return file + ": does not load";
            }
        }
        return {};
    };
    const struct {
        const char* what;
        // Each case writes its archive when the loop calls it, not while the table is built,
        // because all of them use the same bundle path.
        std::function<void()> write;
        BundleLimits limits;
        morvanta::common::profile::StagedCheck check;
        const char* reason;
    } cases[] = {
        {"a name twice, the junk last",
         [&] {
             // The first stream is a good package and the second is junk under the same name.
             // Neither may win: the old package has to stay.
             raw({{"LUTs/film/old.mlut", good}, {"LUTs/film/old.mlut", "junk"}},
                 {{"LUTs/film/old.mlut", 0}, {"LUTs/film/old.mlut", 1}});
         },
         {},
         {},
         "LUTs/film/old.mlut appears twice"},
        {"a name twice by its other separator",
         [&] {
             // Names are compared after backslashes become slashes, so these two are the same
             // file, and the message gives the slash form.
             raw({{"LUTs/film/a.mlut", good}, {"LUTs\\film\\a.mlut", "junk"}},
                 {{"LUTs/film/a.mlut", 0}, {"LUTs\\film\\a.mlut", 1}});
         },
         {},
         {},
         "LUTs/film/a.mlut appears twice"},
        {"names sharing one stream",
         [&] {
             // A single stream of 300 bytes is listed under three names, so extracting it would
             // write 900 bytes.
             raw({{"LUTs/film/a.mlut", std::string(300, 'a')}},
                 {{"LUTs/film/a.mlut", 0}, {"LUTs/film/b.mlut", 0}, {"LUTs/film/c.mlut", 0}});
         },
         {},
         {},
         "share their data"},
        {"more entries than allowed",
         [&] {
             // Four harmless entries against the limit of three set in few; the number alone is
             // the reason for refusal.
             written({{Kind::file, "LUTs/film/a.mlut", "a"},
                      {Kind::file, "LUTs/film/b.mlut", "b"},
                      {Kind::file, "LUTs/film/c.mlut", "c"},
                      {Kind::file, "LUTs/film/d.mlut", "d"}});
         },
         few,
         {},
         "4 entries, more than the 3 allowed"},
        {"a staged file the check refuses",
         [&] {
             // a.mlut and the replacement for old.mlut pass the check and only b.mlut fails, yet
             // none of them may be installed and old.mlut keeps its former bytes.
             written({{Kind::file, "LUTs/film/a.mlut", "a"},
                      {Kind::file, "LUTs/film/old.mlut", "replacement"},
                      {Kind::file, "LUTs/film/b.mlut", "b"}});
         },
         {},
         refuse_b,
         "LUTs/film/b.mlut: does not load"},
    };
    for (const auto& c : cases) {
        c.write();
        const auto before = files_of(container());
        const auto report =
            ProfilesBundle::extract(bundle(), container().string(), {}, c.limits, nullptr, c.check);
        ASSERT_FALSE(report) << c.what;
        EXPECT_EQ(report.error().code.value(), 400) << c.what;
        // The fixed opening marks a refusal of the whole bundle and sets it apart from an archive
        // that can't be opened, which gives the same code 400.
        EXPECT_TRUE(report.error().message().starts_with("The bundle is refused: "))
            << c.what << ": " << report.error().message();
        EXPECT_NE(report.error().message().find(c.reason), std::string::npos)
            << c.what << ": " << report.error().message();
        // The snapshot covers the entire container, so this one comparison catches a new file, a
        // replaced package and a leftover folder alike.
        EXPECT_EQ(files_of(container()), before) << c.what;
    }
}

// Entries next to each other are not an overlap, however many; a listing that cannot be read is
// left to the archive reader.
TEST(BundleOverlap, OnlyDataReadTwiceCounts) {
    const fs::path path =
        fs::temp_directory_path() / ("overlap-" + std::to_string(std::random_device{}()) + ".zip");
    std::vector<std::pair<std::string, std::string>> streams;
    std::vector<morvanta::tools::RawListing> listing;
    for (std::size_t i = 0; i < 50; ++i) {
        const std::string name = "LUTs/film/" + std::to_string(i) + ".mlut";
        // Stream i holds i bytes, so the first one is empty. Its data starts and ends at the same
        // place, and that must not be taken for an overlap with its neighbour.
        streams.emplace_back(name, std::string(i, 'x'));
        listing.push_back({name, i});
    }
    morvanta::tools::write_raw_bundle(path.string(), streams, listing);
    EXPECT_EQ(ProfilesBundle::overlap_of_entries(path.string()), "");
    // Stream 7 is already listed as 7.mlut, so now two names read the same bytes. The expected
    // text names the earlier entry first.
    listing.push_back({"LUTs/film/again.mlut", 7});
    morvanta::tools::write_raw_bundle(path.string(), streams, listing);
    EXPECT_EQ(ProfilesBundle::overlap_of_entries(path.string()),
              "LUTs/film/7.mlut and LUTs/film/again.mlut share their data");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not an archive";
    // Gives the same empty result as an archive without overlaps, so an empty answer doesn't prove
    // that the file is a readable archive.
    EXPECT_EQ(ProfilesBundle::overlap_of_entries(path.string()), "");
    // This test has no fixture to clean up after it, so it removes its own file.
    fs::remove(path);
}

} // namespace
