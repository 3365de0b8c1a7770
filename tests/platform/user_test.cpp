/*
 * Checks where a user's data lives and which names and paths may lead there. The environment picks
 * a data root, a container id becomes a folder below it, and paths stored in a profile are
 * resolved against that folder. The tests steer this through environment variables held in scoped
 * objects, and a temporary root keeps the folders they create away from real data. Since the
 * variables are read when a User is constructed or the root is asked for, each one has to be in
 * place before that. The path checks at the end work on plain strings and need no folder on disk.
 */
#include "platform/container_path.h"
#include "platform/data_paths.h"
#include "platform/user.h"

#include "profile_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::platform::is_inside_container;
using morvanta::platform::resolve_container_path;
using morvanta::platform::User;
using morvanta::platform::user_data_root;
using morvanta::test::ScopedEnv;
using morvanta::test::TempDataRoot;
using morvanta::test::TempFolder;

TEST(UserDataRoot, OverrideThenXdgDataHomeThenTheHomeFolder) {
    // A null pointer in a variable's column means unset, which is a different case from an empty
    // string.
    struct Case {
        const char* name;
        const char* user_local;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"override wins", "/data/override", "/xdg", "/data/override"},
        {"empty override is ignored", "", "/xdg", "/xdg"},
        {"unset override", nullptr, "/xdg", "/xdg"},
        {"relative XDG value is ignored", nullptr, "rel/xdg", "/home/u/.local/share"},
        {"empty XDG value", nullptr, "", "/home/u/.local/share"},
        {"nothing set", nullptr, nullptr, "/home/u/.local/share"},
    };
    // HOME stays fixed for the whole table, so a case that falls through both variables ends at
    // /home/u/.local/share.
    const ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // Built anew for each case, so no value carries over from the case before it.
        const ScopedEnv local("MORVANTA_USER_LOCAL", c.user_local);
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(user_data_root(), c.expected) << c.name;
    }
}

TEST(User, MakesItsContainerFolderUnderTheDataRoot) {
    const TempDataRoot root;
    // The editor's kind of id: a reverse-domain name ending in its version.
    const User user("com.example.desk.v1", "", User::kEditorFlags);
    const fs::path expected = root.path() / "morvanta" / "com.example.desk.v1";
    EXPECT_EQ(user.container_id(), "com.example.desk.v1");
    EXPECT_EQ(user.container_dir(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected));
}

// A profiles root (a build's demo data) holds the container only; the data root keeps the rest.
TEST(User, AProfilesRootHoldsTheContainerWhileTheDataRootStays) {
    const TempDataRoot root;
    const TempFolder profiles;
    // The three values are a set, an empty and an unset variable; empty must behave like unset.
    // The cast is needed because a bare nullptr has another type, and the list's element type
    // could not be deduced.
    for (const char* value : {profiles.path().c_str(), "", static_cast<const char*>(nullptr)}) {
        const ScopedEnv override("MORVANTA_PROFILES_ROOT", value);
        const fs::path holder = value && *value ? profiles.path() : root.path();
        const User user("com.example.desk.v1", "", User::kEditorFlags);
        EXPECT_EQ(user.container_dir(), (holder / "morvanta" / "com.example.desk.v1").string())
            << (value ? value : "unset");
        // Called in each round after the variable changes, so the data root is worked out again
        // under that value. It has to stay under root.path() in all three.
        morvanta::platform::initDataPaths();
        EXPECT_EQ(morvanta::platform::dataRootPath(),
                  (root.path() / "morvanta" / morvanta::platform::appGroupId).string());
    }
    EXPECT_FALSE(fs::exists(profiles.path() / "morvanta" / morvanta::platform::appGroupId));
}

TEST(User, RefusesIdsThatAreNoPlainName) {
    const TempDataRoot root;
    // Both kinds of separator, dot names and control characters are refused. The last id is built
    // with its length, because as a plain literal it would end at the zero byte and become "a".
    const std::string ids[] = {
        "",     "/etc",  "..",   "../x", "a/../../b", "a/b",      ".",
        "a\\b", "..\\x", "a\nb", "a\tb", "\x7f",      "com.x/v1", std::string("a\0b", 3)};
    for (const std::string& id : ids) {
        EXPECT_THROW(User(id, "", User::kEditorFlags), std::invalid_argument) << id;
        // The previous id follows the same rules, except that an empty one is allowed and means
        // there is none. That is why "." stands in for the empty entry here.
        EXPECT_THROW(User("c", id.empty() ? "." : id, User::kEditorFlags), std::invalid_argument)
            << "previous " << id;
    }
    // Folders that a refused id would have made: "../x" below root/morvanta leads to root/x, and
    // "a/../../b" leads to root/b.
    EXPECT_FALSE(fs::exists(root.path() / "x"));
    EXPECT_FALSE(fs::exists(root.path() / "b"));
}

TEST(User, WithoutAnyDataRootThereIsNoContainer) {
    const ScopedEnv local("MORVANTA_USER_LOCAL", nullptr);
    const ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    // The account's home from the user database still gives a root; only check that a missing
    // root is an exception and never the file system's root folder.
    if (user_data_root().empty()) {
        EXPECT_THROW(User("c", "", User::kEditorFlags), std::runtime_error);
    } else {
        EXPECT_TRUE(fs::path(user_data_root()).is_absolute());
    }
}

TEST(User, NamesTheLutFoldersWithoutCreatingThem) {
    const TempDataRoot root;
    const User user("c", "", User::kEditorFlags);
    const std::string dir = user.container_dir();
    EXPECT_EQ(user.camera_luts_dir(false), dir + "/LUTs/camera");
    // With true the container folder is left off but the leading slash stays, so container_dir()
    // followed by this string gives the full path. resolve_container_path accepts stored paths of
    // this shape.
    EXPECT_EQ(user.camera_luts_dir(true), "/LUTs/camera");
    EXPECT_EQ(user.camera_luts_cache_dir(), dir + "/LUTs/camera/cache");
    EXPECT_EQ(user.film_luts_dir(false), dir + "/LUTs/film");
    EXPECT_EQ(user.film_luts_dir(true), "/LUTs/film");
    EXPECT_EQ(user.film_luts_cache_dir(), dir + "/LUTs/film/cache");
    EXPECT_EQ(user.print_luts_dir(false), dir + "/LUTs/print");
    EXPECT_EQ(user.print_luts_dir(true), "/LUTs/print");
    EXPECT_EQ(user.print_luts_cache_dir(), dir + "/LUTs/print/cache");
    // Asking for a path must have no effect on the disk, so even the common parent folder is
    // absent after all nine calls.
    EXPECT_FALSE(fs::exists(dir + "/LUTs"));
}

TEST(User, OpensItsStoragesReadOnlyByFlagWithoutCreatingDatabases) {
    const TempDataRoot root;
    const User editor("c", "", User::kEditorFlags);
    ASSERT_NE(editor.film_storage(), nullptr);
    ASSERT_NE(editor.print_storage(), nullptr);
    EXPECT_TRUE(editor.film_storage()->read_only());
    EXPECT_TRUE(editor.print_storage()->read_only());
    EXPECT_EQ(editor.film_storage()->database_path(),
              editor.container_dir() + "/film_profiles_1_4.db");
    EXPECT_EQ(editor.print_storage()->database_path(),
              editor.container_dir() + "/print_profiles_1_4.db");
    // A read-only storage without a database file reports an empty list. Opening or querying it
    // must not leave a new file behind, which the next check confirms.
    EXPECT_TRUE(editor.print_storage()->get_profile_ids().empty());
    EXPECT_FALSE(fs::exists(editor.print_storage()->database_path()));

    // The same container opened with no flags gives writable storages, so the mode belongs to the
    // User object and not to the folder.
    const User updater("c", "", 0);
    EXPECT_FALSE(updater.film_storage()->read_only());
    EXPECT_FALSE(updater.print_storage()->read_only());
}

TEST(ContainerPath, ResolvesStoredPathsOnlyInsideTheContainer) {
    const std::string dir = "/data/morvanta/c";
    struct Case {
        const char* local_path;
        const char* expected; // null: refused
    };
    // Backslashes turn into slashes and the result is appended to the folder as it stands, so a
    // stored path needs its leading separator: "2\x.mlut" would otherwise become
    // /data/morvanta/c2/x.mlut. A ".." is accepted while the path stays inside, and it is kept in
    // the result. A lone separator names the folder itself and is refused.
    const Case cases[] = {
        {"\\LUTs\\film\\portra.mlut", "/data/morvanta/c/LUTs/film/portra.mlut"},
        {"/LUTs/print/endura.mlut", "/data/morvanta/c/LUTs/print/endura.mlut"},
        {"\\LUTs\\film\\..\\print\\x.mlut", "/data/morvanta/c/LUTs/film/../print/x.mlut"},
        {"", nullptr},
        {"\\", nullptr},
        {"\\..\\c2\\x.mlut", nullptr},
        {"\\LUTs\\..\\..\\..\\etc\\passwd", nullptr},
        {"LUTs\\film\\x.mlut", nullptr}, // would name the sibling "cLUTs"
        {"2\\x.mlut", nullptr},          // "/data/morvanta/c2/x.mlut"
    };
    for (const Case& c : cases) {
        const auto path = resolve_container_path(dir, c.local_path);
        if (c.expected) {
            ASSERT_TRUE(path.has_value()) << c.local_path;
            EXPECT_EQ(*path, c.expected);
        } else {
            ASSERT_FALSE(path.has_value()) << c.local_path;
            EXPECT_EQ(path.error().code, ErrorCode::file_access_failed);
        }
    }
    // The length of 9 keeps the zero byte and the 'y' after it. Without it the string would end at
    // "\LUTs\x", which is an acceptable path.
    const std::string with_nul("\\LUTs\\x\0y", 9);
    EXPECT_FALSE(resolve_container_path(dir, with_nul).has_value());
}

TEST(ContainerPath, InsideMeansBelowTheFolderByWholeNames) {
    EXPECT_TRUE(is_inside_container("/d/c", "/d/c/x"));
    // A trailing slash on the folder makes no difference, and the ".." is resolved before the
    // comparison: the path comes out as /d/c/x.
    EXPECT_TRUE(is_inside_container("/d/c/", "/d/c/a/../x"));
    EXPECT_FALSE(is_inside_container("/d/c", "/d/c"));
    EXPECT_FALSE(is_inside_container("/d/c", "/d/c/"));
    // Two steps up from /d/c/x end at /d, although the text still begins with the folder's name.
    EXPECT_FALSE(is_inside_container("/d/c", "/d/c/x/../.."));
    // A plain prefix comparison would accept this one, since "/d/cc/x" starts with "/d/c".
    EXPECT_FALSE(is_inside_container("/d/c", "/d/cc/x"));
    EXPECT_FALSE(is_inside_container("/d/c", "/d"));
    // An empty folder contains nothing; otherwise a missing root would let every absolute path
    // through.
    EXPECT_FALSE(is_inside_container("", "/d/c/x"));
}

} // namespace
