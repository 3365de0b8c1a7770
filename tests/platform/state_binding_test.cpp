// Binding a state's film and print references through the real catalogue over a temporary data
// root, and the default state it gives.
#include "core/states/film_resource_source.h"
#include "core/states/hash.h"
#include "core/states/state.h"
#include "platform/core_assets_manager.h"
#include "profile_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::State;
using morvanta::platform::CoreAssetsManager;
using morvanta::platform::print_media_registry;
using morvanta::states::FilmResourceSource;
using morvanta::states::PatchState;
using morvanta::states::ProfileRef;
using morvanta::test::make_record;
using morvanta::test::TempDataRoot;
using morvanta::test::write_file;
using morvanta::test::write_profile_database;

// Both the folder under the data root and the catalogue are named by this, so the files written by
// a test are the ones the catalogue finds.
constexpr const char* kContainer = "com.example.desk.v1";

// What a hostile or foreign state document could hold: files and folders outside the container.
void point_outside(ProfileRef& reference) {
    // Two steps up from the container lead to the data root itself, where write_profiles() puts a
    // real file. A binding that followed this path would therefore find something.
    reference.local_path = "\\..\\..\\outside.mlut";
    reference.storage_dir_path = "/tmp/elsewhere";
    reference.cache_dir_path = "/tmp/elsewhere/cache";
    // Set to true so that a binding which fails to reset the flag is noticed.
    reference.is_exist = true;
}

// Provides a data root for each test and helpers to fill its container. Tests write the databases
// and packages first, then make a CoreAssetsManager over the same container and bind a State
// through it.
class StateBindingTest : public ::testing::Test {
protected:
    // The registry is not part of the fixture and outlives a single test, so it is rebuilt to
    // remove print profiles that an earlier test may have loaded.
    void SetUp() override { print_media_registry().rebuild(); }

    fs::path container() const { return m_root.path() / "morvanta" / kContainer; }
    std::string in_container(const std::string& relative) const {
        return (container() / relative).string();
    }

    // Films: "portra" (package present), "ektar" (package missing), "escape" (stored path
    // outside the container, where a file exists). Prints likewise.
    void write_profiles() const {
        // The stored paths use backslashes and start at the container, while the files are written
        // with forward slashes; the binding has to bring the two together.
        write_profile_database(container() / "film_profiles_1_4.db",
                               {{make_record("portra", "Portra", 1, "\\LUTs\\film\\portra.mlut")},
                                {make_record("ektar", "Ektar", 1, "\\LUTs\\film\\ektar.mlut")},
                                {make_record("escape", "Escape", 1, "\\..\\..\\outside.mlut")}});
        write_profile_database(
            container() / "print_profiles_1_4.db",
            {{make_record("paper-a", "Paper A", 1, "\\LUTs\\print\\paper-a.mlut")},
             {make_record("paper-gone", "Paper Gone", 1, "\\LUTs\\print\\gone.mlut")},
             {make_record("paper-escape", "Paper Escape", 1, "\\..\\..\\outside.mlut")}});
        // Only these two packages are written. The records for "ektar" and "paper-gone" point at
        // files that do not exist, which is what their cases depend on.
        write_file(container() / "LUTs/film/portra.mlut");
        write_file(container() / "LUTs/print/paper-a.mlut");
        // This file exists, so the "escape" records are turned down for where their path leads and
        // not because nothing is there.
        write_file(m_root.path() / "outside.mlut");
    }

    // gtest builds a new fixture object for each test, so no test sees another's files.
    TempDataRoot m_root;
};

TEST_F(StateBindingTest, FilmProfileCases) {
    write_profiles();
    const CoreAssetsManager catalogue(kContainer);
    // A marker unrelated to the ids: if it is still there after binding, the hash was not written.
    const std::uint64_t kept_hash = 77;
    struct Case {
        const char* id;
        int code;
        bool is_exist;
        std::string local_path;
        std::uint64_t id_hash;
    };
    // A record in the database is enough for code 0 and a hash of the id, even when no file can be
    // bound. Only an id without a record gives 602. For example, "ektar" ends with its own hash
    // but an empty path.
    const Case cases[] = {
        {"portra", 0, true, "\\LUTs\\film\\portra.mlut", morvanta::fnv1a_64("portra")},
        // A missing package and a stored path that leaves the container bind no file.
        {"ektar", 0, false, "", morvanta::fnv1a_64("ektar")},
        {"escape", 0, false, "", morvanta::fnv1a_64("escape")},
        // The document's path is dropped; the hash stays as it was.
        {"unknown", 602, false, "", kept_hash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        State state;
        // The reference starts with outside paths and is_exist set, so the values expected below
        // can only come from the binding.
        point_outside(state.film.profile);
        state.film.profile.id_hash = kept_hash;
        const morvanta::Error error = state.bind_film_profile(c.id, catalogue);
        const ProfileRef& ref = state.film.profile;
        EXPECT_EQ(error.code.value(), c.code) << error.message();
        EXPECT_EQ(ref.id, c.id);
        EXPECT_EQ(ref.is_exist, c.is_exist);
        EXPECT_EQ(ref.local_path, c.local_path);
        EXPECT_EQ(ref.id_hash, c.id_hash);
        // Both folders depend on the container and not on the profile, so they are expected for
        // the unknown id as well.
        EXPECT_EQ(ref.storage_dir_path, container().string());
        EXPECT_EQ(ref.cache_dir_path, in_container("LUTs/film/cache"));
    }
    State state;
    ASSERT_EQ(state.bind_film_profile("portra", catalogue).code.value(), 0);
    // full_path() joins the storage folder and the local path and turns the backslashes round:
    // "\LUTs\film\portra.mlut" ends as LUTs/film/portra.mlut below the container.
    EXPECT_EQ(state.film.profile.full_path(), in_container("LUTs/film/portra.mlut"));
}

TEST_F(StateBindingTest, PrintProfileCases) {
    write_profiles();
    CoreAssetsManager catalogue(kContainer);
    // Stored print profiles have to be loaded before they can be bound, whereas the film test
    // needs no such call. That is also why this catalogue is not const.
    catalogue.load_print_profiles();
    struct Flags {
        bool normalize;
        bool compensate;
        bool cineon;
    };
    // Set before each binding, so that a binding which leaves the flags alone shows.
    const Flags untouched{false, true, true};
    // The flags of the registry's first entry, which are used for any id while the print stage is
    // off.
    const Flags linear{true, false, false};
    struct Case {
        const char* name;
        bool print_enabled;
        const char* id;
        Flags flags;
        bool is_exist;
        std::string local_path;
        std::string storage_dir;
        std::string cache_dir;
    };
    const std::string storage = container().string();
    const std::string cache = in_container("LUTs/print/cache");
    // With printing off, the flags come from the first entry but the file reference still follows
    // the id: "paper-a" gets normalize true here and false when printing is on. Built-in media and
    // unknown ids have no folders. A stored profile without a usable package keeps its folders and
    // loses only its path.
    const Case cases[] = {
        {"print off: the first entry's flags", false, "cineon:film-log", linear, false, "", "", ""},
        {"print off: a stored medium keeps its package", false, "paper-a", linear, true,
         "\\LUTs\\print\\paper-a.mlut", storage, cache},
        {"unknown id", true, "no-such-paper", untouched, false, "", "", ""},
        {"built-in medium", true, "cineon:film-log", {false, true, true}, false, "", "", ""},
        {"default built-in medium",
         true,
         "kodak:endura-glossy:paper",
         {false, false, false},
         false,
         "",
         "",
         ""},
        {"stored profile",
         true,
         "paper-a",
         {false, true, false},
         true,
         "\\LUTs\\print\\paper-a.mlut",
         storage,
         cache},
        {"stored profile without its package",
         true,
         "paper-gone",
         {false, true, false},
         false,
         "",
         storage,
         cache},
        {"stored path outside the container",
         true,
         "paper-escape",
         {false, true, false},
         false,
         "",
         storage,
         cache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        // This has to be set before the binding, which reads it to choose whose flags to copy.
        state.print_options.enabled = c.print_enabled;
        state.film.profile.normalize = untouched.normalize;
        state.film.compensate_paper = untouched.compensate;
        state.print_options.cineon_print_space = untouched.cineon;
        point_outside(state.print_options.print_media.profile);

        // Each row expects code 0, the unknown id included; a film id without a record gives 602
        // instead.
        EXPECT_EQ(state.bind_print_profile(c.id, catalogue).code.value(), 0);
        const ProfileRef& ref = state.print_options.print_media.profile;
        EXPECT_EQ(ref.id, c.id);
        EXPECT_EQ(ref.is_exist, c.is_exist);
        EXPECT_EQ(ref.local_path, c.local_path);
        EXPECT_EQ(ref.storage_dir_path, c.storage_dir);
        EXPECT_EQ(ref.cache_dir_path, c.cache_dir);
        EXPECT_EQ(state.film.profile.normalize, c.flags.normalize);
        EXPECT_EQ(state.film.compensate_paper, c.flags.compensate);
        EXPECT_EQ(state.print_options.cineon_print_space, c.flags.cineon);
    }
}

// A state read from a document is bound again: its paths never name the file that is opened.
TEST_F(StateBindingTest, PathsReadFromADocumentAreDerivedAgain) {
    write_profiles();
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_print_profiles();

    // Only the ids and the outside paths are set. Writing this state to JSON gives a document with
    // the same form as a real one.
    State foreign;
    foreign.film.profile.id = "portra";
    point_outside(foreign.film.profile);
    foreign.print_options.print_media.profile.id = "paper-a";
    point_outside(foreign.print_options.print_media.profile);
    const auto text = morvanta::record_to_json(foreign, "state");
    ASSERT_TRUE(text.has_value());

    State state;
    ASSERT_EQ(morvanta::record_from_json(*text, "state", state).code.value(), 0);
    // Reading alone keeps the document's path as it stands. It is the binding that replaces it, so
    // a state that was read must go through bind_profiles() before its files are opened.
    ASSERT_EQ(state.film.profile.local_path, "\\..\\..\\outside.mlut");
    CoreAssetsManager::bind_profiles(catalogue, state);
    EXPECT_EQ(state.film.profile.full_path(), in_container("LUTs/film/portra.mlut"));
    EXPECT_TRUE(state.film.profile.is_exist);
    EXPECT_EQ(state.print_options.print_media.profile.full_path(),
              in_container("LUTs/print/paper-a.mlut"));
    EXPECT_TRUE(state.print_options.print_media.profile.is_exist);

    // Ids that name nothing stored leave no path from the document either.
    foreign.film.profile.id = "unknown-film";
    // The same state object is read into again, so paths left over from the first binding would
    // show as well.
    foreign.print_options.print_media.profile.id = "unknown-paper";
    ASSERT_EQ(
        morvanta::record_from_json(*morvanta::record_to_json(foreign, "state"), "state", state)
            .code.value(),
        0);
    CoreAssetsManager::bind_profiles(catalogue, state);
    EXPECT_EQ(state.film.profile.local_path, "");
    EXPECT_FALSE(state.film.profile.is_exist);
    EXPECT_EQ(state.print_options.print_media.profile.local_path, "");
    // An unknown print id ends without folders, while an unknown film id still receives those of
    // the container, so only the film's path and flag are checked above.
    EXPECT_EQ(state.print_options.print_media.profile.storage_dir_path, "");
    EXPECT_FALSE(state.print_options.print_media.profile.is_exist);
}

// The second kind starts as a copy of the first and then gets its own id, name and amount. The
// order matters: the default-state test expects "hairs" with amount 9 at index 1.
std::vector<PatchState> two_kinds() {
    PatchState dust;
    dust.id = "dust";
    dust.name = "Dust";
    PatchState hairs = dust;
    hairs.id = "hairs";
    hairs.name = "Hairs";
    hairs.amount.value = 9;
    return {dust, hairs};
}

TEST_F(StateBindingTest, DefaultStateOverAnEmptyProfileStorage) {
    const FilmResourceSource source{&two_kinds, nullptr};
    // The installed source is a local variable, so the previous one must be put back before this
    // test ends, or the pointer would outlive it.
    const FilmResourceSource* previous = morvanta::states::install_film_resource_source(&source);
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_print_profiles();

    State state;
    // These values differ from the defaults on purpose. The amount must come back as 20 and the
    // vignette as included, which shows that an already used state is fully reset.
    state.grain_options.amount.value = 99;
    state.vignette_options.include = false;
    point_outside(state.film.profile);
    State& result = morvanta::make_default_state(state, catalogue);
    // Put back before the checks, so that an assertion ending the test early cannot leave the
    // local source installed. The damage types are in the state by now.
    morvanta::states::install_film_resource_source(previous);

    EXPECT_EQ(&result, &state);
    EXPECT_TRUE(state.enabled);
    EXPECT_FLOAT_EQ(state.grain_options.amount.value, 20);

    const ProfileRef& film = state.film.profile;
    // The default film keeps its id although the storage is empty. Since no record was found, the
    // hash is the largest 64-bit value and not the hash of the id.
    EXPECT_EQ(film.id, "adox-color-implosion-100");
    EXPECT_FALSE(film.is_exist);
    EXPECT_EQ(film.local_path, "");
    EXPECT_EQ(film.id_hash, std::numeric_limits<std::uint64_t>::max());

    const ProfileRef& print = state.print_options.print_media.profile;
    ProfileRef expected_print;
    expected_print.id = "kodak:endura-glossy:paper";
    // Comparing the whole record as JSON also catches fields that are not named here. The two
    // fallback texts differ, so two failed conversions cannot pass as equal.
    EXPECT_EQ(morvanta::record_to_json(print, "p").value_or("print"),
              morvanta::record_to_json(expected_print, "p").value_or("expected"));
    // These are the default built-in medium's own flags. With the print stage off, the first entry
    // would have given normalize true, so the medium was bound while the stage was still on.
    EXPECT_FALSE(film.normalize);
    EXPECT_FALSE(state.film.compensate_paper);
    EXPECT_FALSE(state.print_options.cineon_print_space);

    struct Flags {
        const char* record;
        bool include;
        bool enabled;
        bool expected_include;
        bool expected_enabled;
    };
    // The input alone is enabled in a default state. The other records are included but off,
    // except film breath and gate weave, which are not included either.
    const Flags flags[] = {
        {"input", state.input.include, state.input.enabled, true, true},
        {"film", state.film.include, state.film.enabled, true, false},
        {"expand", state.expand.include, state.expand.enabled, true, false},
        {"grain", state.grain_options.include, state.grain_options.enabled, true, false},
        {"halation", state.halation_options.include, state.halation_options.enabled, true, false},
        {"bloom", state.bloom_options.include, state.bloom_options.enabled, true, false},
        {"film damage", state.film_damage.include, state.film_damage.enabled, true, false},
        {"film breath", state.film_breath.include, state.film_breath.enabled, false, false},
        {"gate weave", state.gate_weave.include, state.gate_weave.enabled, false, false},
        {"print", state.print_options.include, state.print_options.enabled, true, false},
        // Constructor flags.
        {"vignette", state.vignette_options.include, state.vignette_options.enabled, true, false},
        {"film compression", state.film_compression.include, state.film_compression.enabled, true,
         false},
    };
    for (const Flags& f : flags) {
        EXPECT_EQ(f.include, f.expected_include) << f.record;
        EXPECT_EQ(f.enabled, f.expected_enabled) << f.record;
    }

    const auto& space = state.input.space;
    EXPECT_EQ(space.id, "by_pass");
    EXPECT_EQ(space.name, "By Pass");
    EXPECT_EQ(space.type, MVNT_ColorSpace);
    EXPECT_EQ(space.expandable, 0u);
    EXPECT_EQ(space.transform_func.is_identity, 1u);
    // A tolerance of zero asks for the exact identity matrix, in line with the is_identity flag
    // above.
    EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_forward_matrix,
                                   arma::fmat44(arma::fill::eye), "absdiff", 0.0f));
    EXPECT_EQ(space.transform_func.cs_params.gamma.enabled, 0u);
    EXPECT_EQ(space.transform_lut.is_identity, 1u);

    // An assertion, because index 1 is read next and needs two entries.
    ASSERT_EQ(state.film_damage.damage_type_count(), 2u);
    EXPECT_EQ(state.film_damage.damage_types()[1].id, "hairs");
    EXPECT_FLOAT_EQ(state.film_damage.damage_types()[1].amount.value, 9);

    // The print stage is off now: a later binding copies the first entry's flags.
    state.bind_print_profile("cineon:film-log", catalogue);
    // film is a reference into the state, so it shows the new binding: normalize was false above
    // and is true now.
    EXPECT_TRUE(film.normalize);
    EXPECT_FALSE(state.film.compensate_paper);
    EXPECT_FALSE(state.print_options.cineon_print_space);
}

TEST_F(StateBindingTest, DefaultStateBindsTheStoredDefaultFilm) {
    // The record carries the id that make_default_state() chooses, so this time the default film
    // is found.
    write_profile_database(
        container() / "film_profiles_1_4.db",
        {{make_record("adox-color-implosion-100", "Implosion", 1, "\\LUTs\\film\\a.mlut")}});
    // The record alone would leave is_exist false, as with "ektar"; the package has to be there
    // too.
    write_file(container() / "LUTs/film/a.mlut");
    const CoreAssetsManager catalogue(kContainer);
    State state;
    morvanta::make_default_state(state, catalogue);
    EXPECT_TRUE(state.film.profile.is_exist);
    EXPECT_EQ(state.film.profile.full_path(), in_container("LUTs/film/a.mlut"));
}

} // namespace
