/*
 * Exercises the catalogue of film and print profiles against a temporary data root. A test writes
 * its profile databases and files into a container folder, opens a CoreAssetsManager on that
 * container and, for prints, calls load_print_profiles. That call merges the stored rows with the
 * built-in papers into the manager's state, where the look-ups by id and caption find them. The
 * print registry outlives a single test, so it is rebuilt before each one. Film profiles and
 * package checks work without that load.
 */
#include "platform/core_assets_manager.h"

#include "core/states/hash.h"
#include "platform/data_paths.h"
#include "profile_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::platform::CoreAssetsManager;
using morvanta::platform::print_media_registry;
using morvanta::states::PrintMediaEntry;
using morvanta::test::make_record;
using morvanta::test::ProfileRow;
using morvanta::test::TempDataRoot;
using morvanta::test::write_file;
using morvanta::test::write_profile_database;

constexpr const char* kContainer = "com.example.desk.v1";

// Keeps the list's order, so comparing ids also checks the sequence.
std::vector<std::string> ids_of(const std::vector<PrintMediaEntry>& list) {
    std::vector<std::string> ids;
    for (const PrintMediaEntry& entry : list) {
        ids.push_back(entry.id);
    }
    return ids;
}

// The order matters: stored profiles are placed after the first of these and before the other two.
const std::vector<std::string> kBuiltIns = {"linear", "cineon:film-log",
                                            "kodak:endura-glossy:paper"};

class CoreAssetsManagerTest : public ::testing::Test {
protected:
    // The registry is process-wide: every test starts from the built-ins.
    void SetUp() override { print_media_registry().rebuild(); }

    fs::path container() const { return m_root.path() / "morvanta" / kContainer; }
    // Must run before load_print_profiles for the rows to be seen. The file name has to be the one
    // the manager looks for in its container.
    void write_prints(const std::vector<ProfileRow>& rows) const {
        write_profile_database(container() / "print_profiles_1_4.db", rows);
    }
    // The path is relative to the container, with a leading backslash and backslashes between its
    // parts, the form check_package accepts below.
    static ProfileRow print_row(const std::string& id, const std::string& caption) {
        return {make_record(id, caption, 1, "\\LUTs\\print\\" + id + ".mlut")};
    }

    // GoogleTest makes a new fixture object for each test, so each one gets its own root, in place
    // before SetUp runs.
    TempDataRoot m_root;
};

// The default paper is also one of the built-ins, so it can be found even when nothing is stored.
TEST_F(CoreAssetsManagerTest, DefaultProfileIds) {
    EXPECT_EQ(CoreAssetsManager::default_film_profile_id(), "adox-color-implosion-100");
    EXPECT_EQ(CoreAssetsManager::default_print_profile_id(), "kodak:endura-glossy:paper");
}

TEST_F(CoreAssetsManagerTest, TheEditorsContainerOpensReadOnly) {
    const CoreAssetsManager catalogue(morvanta::platform::userContainerId);
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(catalogue.user(), nullptr);
    EXPECT_EQ(catalogue.user()->flags(), morvanta::platform::User::kEditorFlags);
}

TEST_F(CoreAssetsManagerTest, AnEmptyPrintStoragePublishesTheBuiltIns) {
    CoreAssetsManager catalogue(kContainer);
    // Opening the container does not load the prints; the list stays empty until
    // load_print_profiles is called.
    EXPECT_TRUE(catalogue.state().print_media.empty());
    catalogue.load_print_profiles();
    EXPECT_EQ(ids_of(catalogue.state().print_media), kBuiltIns);
    EXPECT_EQ(catalogue.print_media(), catalogue.state().print_media);
}

TEST_F(CoreAssetsManagerTest, StoredPrintProfilesComeAfterLinearInReverseStorageOrder) {
    ProfileRow broken = print_row("b-broken", "Broken");
    // This row's data is replaced by a single byte that does not load as a profile. The row must
    // be left out without stopping the rows around it.
    broken.raw_data = std::vector<std::uint8_t>{0xc1};
    // The storage lists by ascending id, whatever the order of the rows.
    write_prints({print_row("c-paper", "Paper C"), broken, print_row("a-paper", "Paper A"),
                  print_row("d-paper", "Paper D")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_print_profiles();

    const auto& list = catalogue.state().print_media;
    // By ascending id the good rows are a, c, d; reversed behind linear they read d, c, a, and the
    // remaining built-ins follow.
    EXPECT_EQ(ids_of(list),
              (std::vector<std::string>{"linear", "d-paper", "c-paper", "a-paper",
                                        "cineon:film-log", "kodak:endura-glossy:paper"}));
    EXPECT_EQ(list[1].file, "\\LUTs\\print\\d-paper.mlut");
    EXPECT_EQ(list[1].id_hash, morvanta::fnv1a_64("d-paper"));
    EXPECT_FALSE(list[1].builtin);
    EXPECT_EQ(catalogue.print_media(), list);
}

TEST_F(CoreAssetsManagerTest, AnEmptyStorageKeepsThePreviousList) {
    write_prints({print_row("a-paper", "Paper A")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_print_profiles();
    // Three built-ins and the one stored paper.
    ASSERT_EQ(catalogue.state().print_media.size(), 4u);

    // The database is removed and written again without rows, so the second load finds a storage
    // that exists but is empty. The same manager must then keep its four entries and not fall back
    // to the three built-ins.
    fs::remove(container() / "print_profiles_1_4.db");
    write_prints({});
    catalogue.load_print_profiles();
    EXPECT_EQ(catalogue.state().print_media.size(), 4u);
    EXPECT_EQ(catalogue.state().print_media[1].id, "a-paper");
}

TEST_F(CoreAssetsManagerTest, CaptionLookUpsTakeTheFirstMatch) {
    // The first row shares its id with a built-in but has another caption. Stored rows come before
    // that built-in in the list, so a look-up by id finds the stored caption.
    write_prints({print_row("kodak:endura-glossy:paper", "Endura Downloaded"),
                  print_row("fuji:ca", "Same Caption"), print_row("fuji:cb", "Same Caption")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_print_profiles();

    EXPECT_EQ(catalogue.print_caption_by_id("kodak:endura-glossy:paper"), "Endura Downloaded");
    EXPECT_EQ(catalogue.print_caption_by_id("linear"), "Linear");
    EXPECT_EQ(catalogue.print_caption_by_id("missing"), "");
    // The built-in's own caption still leads to the shared id, since the stored entry ahead of it
    // has a different caption and does not match.
    EXPECT_EQ(catalogue.print_id_by_caption("Kodak Endura Glossy Paper"),
              "kodak:endura-glossy:paper");
    // Storage order a, b is listed b, a.
    EXPECT_EQ(catalogue.print_id_by_caption("Same Caption"), "fuji:cb");
    EXPECT_EQ(catalogue.print_id_by_caption("No Such Paper"), "");
}

TEST_F(CoreAssetsManagerTest, GivesTheBindingTheContainerFoldersAndStoredFilms) {
    // Two records share one id and differ in their number and path. The look-up below must return
    // the one numbered 2, with p2.mlut.
    write_profile_database(container() / "film_profiles_1_4.db",
                           {{make_record("portra", "Portra", 1, "\\LUTs\\film\\p1.mlut")},
                            {make_record("portra", "Portra", 2, "\\LUTs\\film\\p2.mlut")}});
    const CoreAssetsManager catalogue(kContainer);
    EXPECT_EQ(catalogue.container_dir(), container().string());
    EXPECT_EQ(catalogue.film_luts_cache_dir(), (container() / "LUTs/film/cache").string());
    EXPECT_EQ(catalogue.print_luts_cache_dir(), (container() / "LUTs/print/cache").string());

    const auto film = catalogue.get_film_profile("portra");
    ASSERT_TRUE(film.has_value()) << film.error().message();
    EXPECT_EQ(film->id, "portra");
    EXPECT_EQ(film->local_path, "\\LUTs\\film\\p2.mlut");
    // An unknown id in an open container is not_found; without a container the same call gives
    // failed, as the last test shows.
    EXPECT_EQ(catalogue.get_film_profile("ektar").error().code, ErrorCode::not_found);
}

TEST_F(CoreAssetsManagerTest, ChecksPackagesInsideTheContainerOnly) {
    const CoreAssetsManager catalogue(kContainer);
    write_file(container() / "LUTs/film/p.mlut");
    // This file exists one level above the container, so the path that climbs out to it is refused
    // for where it leads and not because the file is missing.
    write_file(m_root.path() / "morvanta/outside.mlut");
    fs::create_directories(container() / "LUTs/print");

    EXPECT_EQ(catalogue.check_package("\\LUTs\\film\\p.mlut").code.value(), 0);
    // The other refusals are a missing file, a folder, an empty path, and the path of the existing
    // package without its leading backslash.
    for (const char* refused : {"\\LUTs\\film\\missing.mlut", "\\..\\outside.mlut", "\\LUTs\\print",
                                "", "LUTs\\film\\p.mlut"}) {
        EXPECT_EQ(catalogue.check_package(refused).code, ErrorCode::file_access_failed) << refused;
    }
}

TEST_F(CoreAssetsManagerTest, WithoutAContainerOnlyTheBuiltInsRemain) {
    // An id that would leave the data folder opens no container, so user() is null. The manager
    // can still be used: loading publishes the built-ins, and calls that need the container return
    // failed or an empty string.
    CoreAssetsManager catalogue("../escape");
    EXPECT_EQ(catalogue.user(), nullptr);
    catalogue.load_print_profiles();
    EXPECT_EQ(ids_of(catalogue.state().print_media), kBuiltIns);
    EXPECT_EQ(catalogue.container_dir(), "");
    EXPECT_EQ(catalogue.get_film_profile("portra").error().code, ErrorCode::failed);
    EXPECT_EQ(catalogue.check_package("\\LUTs\\film\\p.mlut").code, ErrorCode::failed);
}

} // namespace
