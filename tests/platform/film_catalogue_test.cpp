// The film side of the catalogue: loading, grouping by tags, publication, look-ups and the
// binding of camera references.
#include "core/states/hash.h"
#include "core/states/state.h"
#include "platform/core_assets_manager.h"
#include "tests/core/states/log_lines.h"

#include "profile_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::CoreAssetsManager;
using morvanta::platform::FilmProfilesState;
using morvanta::test::make_record;
using morvanta::test::ProfileRow;
using morvanta::test::TempDataRoot;
using morvanta::test::write_file;
using morvanta::test::write_profile_database;
using Entries = std::vector<CoreAssetsManager::FilmEntry>;

constexpr const char* kContainer = "com.example.desk.v1";

// Gives a test its own data root and log. The files have to be written through film() and
// write_films() before the catalogue loads, because a change on disk shows up only after another
// load.
class FilmCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is not a member of the fixture and outlives a test, so it is rebuilt for
        // each one. This comes before the log is created, which keeps the lines of the rebuild out
        // of what lines() returns.
        morvanta::platform::print_media_registry().rebuild();
        log = std::make_unique<morvanta::testing::LogLines>();
    }
    void TearDown() override { log.reset(); }
    std::vector<std::string> lines() const { return log->full_lines(); }

    fs::path container() const { return root.path() / "morvanta" / kContainer; }
    // Makes the record and also the file it points to. The stored path starts at the container and
    // uses backslashes: for the id portra, \LUTs\film\portra.mlut stands for LUTs/film/portra.mlut
    // below container(). Without a caption the record gets "Caption portra".
    ProfileRow film(const std::string& id, const std::string& tags,
                    const std::string& caption = {}) const {
        ProfileRow row(make_record(id, caption.empty() ? "Caption " + id : caption, 1,
                                   "\\LUTs\\film\\" + id + ".mlut"));
        row.record.tags = tags;
        write_file(container() / "LUTs" / "film" / (id + ".mlut"));
        return row;
    }
    void write_films(const std::vector<ProfileRow>& rows) const {
        write_profile_database(container() / "film_profiles_1_4.db", rows);
    }

    TempDataRoot root;
    std::unique_ptr<morvanta::testing::LogLines> log;
};

// The rows with two tags fix the precedence. "negative bw" and "slide bw" are Black & White, yet
// "bw movie" is Motion Picture, so bw alone does not win over movie; "negative movie" is Color
// Negative, so negative does. Matching is case-sensitive: "Negative" fits no rule and gets an
// empty type, just as "landscape" does.
TEST_F(FilmCatalogue, GroupsFilmsByTheFirstTagRuleThatHolds) {
    write_films({film("a-bw-neg", "negative bw"), film("b-bw-slide", "slide bw"),
                 film("c-neg-movie", "negative movie"), film("d-bw-movie", "bw movie"),
                 film("e-plain", "landscape"), film("f-slide", "slide"),
                 film("g-instant", "instant"), film("h-exotic", "exotic"), film("i-cross", "cross"),
                 film("j-upper", "Negative")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.reload();
    ASSERT_EQ(catalogue.state().films.size(), 10u);

    struct Case {
        const char* id;
        const char* type;
    };
    const Case cases[] = {
        {"a-bw-neg", "Black & White"},
        {"b-bw-slide", "Black & White"},
        {"c-neg-movie", "Color Negative"},
        {"d-bw-movie", "Motion Picture"},
        {"e-plain", ""},
        {"f-slide", "Color Positive"},
        {"g-instant", "Instant"},
        {"h-exotic", "Exotic"},
        {"i-cross", "Cross"},
        {"j-upper", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue.find_film_type(c.id), c.type) << c.id;
    }
    // The two films without a type are counted here too, although no named group holds them.
    EXPECT_EQ(catalogue.get_films_of_type("All Films").size(), 10u);
    EXPECT_EQ(catalogue.get_films_of_type("Black & White"),
              (Entries{{"a-bw-neg", "Caption a-bw-neg"}, {"b-bw-slide", "Caption b-bw-slide"}}));
    EXPECT_TRUE(catalogue.get_films_of_type("Sepia").empty());
    EXPECT_EQ(catalogue.film_types().front(), "All Films");
    // Eight is "All Films" plus the seven different names in the table above; the empty type is
    // not listed.
    EXPECT_EQ(catalogue.film_types().size(), 8u);
    EXPECT_TRUE(catalogue.has_film_profiles());
}

// Two subscribers, one from before the first reload and one from after it, tell a publication
// apart from a replay of the current state.
TEST_F(FilmCatalogue, AReloadPublishesOnceAndNothingIsReplayed) {
    write_films({film("portra", "negative")});
    CoreAssetsManager catalogue(kContainer);
    std::vector<FilmProfilesState> early;
    const auto first = catalogue.states().subscribe(
        [&](const FilmProfilesState& state) { early.push_back(state); });
    catalogue.reload();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].films.size(), 1u);
    // The first reload over an empty print database still carries the built-in media.
    EXPECT_EQ(early[0].print_media.size(), 3u);

    std::vector<FilmProfilesState> late;
    const auto second = catalogue.states().subscribe(
        [&](const FilmProfilesState& state) { late.push_back(state); });
    // Subscribing after a reload delivers nothing by itself, so a subscriber that needs the
    // present state has to ask state() for it.
    EXPECT_TRUE(late.empty());
    catalogue.reload();
    EXPECT_EQ(late.size(), 1u);
    // One call for each of the two reloads; a second publication within a reload would raise this
    // number.
    EXPECT_EQ(early.size(), 2u);
}

// The second reload finds no film database. The film list becomes empty, but the type found for
// portra in the first reload is kept, so has_film_profiles() and find_film_type() disagree on
// purpose here.
TEST_F(FilmCatalogue, AnEmptyFilmStorageKeepsTheGroupsAndIsLogged) {
    write_films({film("portra", "negative")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.reload();
    fs::remove(container() / "film_profiles_1_4.db");
    catalogue.reload();
    EXPECT_FALSE(catalogue.has_film_profiles());
    EXPECT_EQ(catalogue.find_film_type("portra"), "Color Negative");
    EXPECT_EQ(lines().back(), "*ERROR* [Core Assets] Film profiles not found");
}

TEST_F(FilmCatalogue, AnUnreadableRecordIsSkippedAndLogged) {
    ProfileRow broken = film("b-broken", "");
    // 0xc1 is the one byte that MessagePack leaves unassigned, so decoding fails at the first
    // byte. The record's id must still reach the log, which means it cannot come from these bytes.
    broken.raw_data = std::vector<std::uint8_t>{0xc1};
    write_films({film("a-good", ""), broken});
    CoreAssetsManager catalogue(kContainer);
    catalogue.load_film_profiles();
    ASSERT_EQ(catalogue.state().films.size(), 1u);
    EXPECT_EQ(lines().back(), "*ERROR* [Core Assets] Film profile can't be initialized: b-broken");
}

// Two films share the caption "Same", and the look-up by caption has to settle on a-one, the
// first. A look-up by an unknown id gives an empty caption instead of an error.
TEST_F(FilmCatalogue, LookUpsTakeTheFirstMatchAndFillOnlyEmptyIds) {
    write_films(
        {film("a-one", "", "Same"), film("b-two", "", "Same"), film("c-three", "", "Three")});
    CoreAssetsManager catalogue(kContainer);
    catalogue.reload();
    EXPECT_EQ(catalogue.film_id_by_caption("Same"), "a-one");
    EXPECT_EQ(catalogue.film_caption_by_id("c-three"), "Three");
    EXPECT_EQ(catalogue.film_caption_by_id("missing"), "");

    struct Case {
        const char* film_id;
        const char* film_caption;
        const char* print_caption;
        const char* film_after;
        const char* print_after;
    };
    // The second row keeps its film id although the caption "Three" would lead to c-three: a
    // caption is used only where the id is empty. No print database is written, so "Linear" is
    // found among the built-in media. Captions that match nothing leave both ids empty.
    const Case cases[] = {
        {"", "Three", "Linear", "c-three", "linear"},
        {"kept", "Three", "Linear", "kept", "linear"},
        {"", "Nothing", "Nothing", "", ""},
    };
    for (const Case& c : cases) {
        morvanta::State state;
        state.film.profile.id = c.film_id;
        // Cleared by hand so that the row starts from an empty print id, whatever a default State
        // holds.
        state.print_options.print_media.profile.id.clear();
        catalogue.resolve_profile_ids(state, c.film_caption, c.print_caption);
        EXPECT_EQ(state.film.profile.id, c.film_after) << c.film_caption;
        EXPECT_EQ(state.print_options.print_media.profile.id, c.print_after) << c.print_caption;
    }
}

// The id cannot be made into a container, so user() stays null and the error is logged. The calls
// that follow must cope with that null: reload() still publishes, and bind_profiles() marks the
// profiles as not existing instead of failing.
TEST_F(FilmCatalogue, WithoutAContainerEveryCallStillAnswers) {
    CoreAssetsManager catalogue("bad/id");
    EXPECT_EQ(catalogue.user(), nullptr);
    EXPECT_EQ(lines().front(), "INFO [Core Assets] Init user with bad/id");
    EXPECT_NE(lines().back().find("*ERROR* [Core Assets] User instantiation fatal error: "),
              std::string::npos);
    int published = 0;
    const auto subscription =
        catalogue.states().subscribe([&](const FilmProfilesState&) { ++published; });
    catalogue.reload();
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(catalogue.has_film_profiles());
    morvanta::State state;
    state.input.camera.profile.id = "Acme-X1-RAF";
    catalogue.bind_profiles(state);
    EXPECT_FALSE(state.film.profile.is_exist);
    EXPECT_FALSE(state.input.camera.profile.is_exist);
    EXPECT_TRUE(state.input.camera.profile.local_path.empty());
}

// A camera package is located from the id and the container alone. Paths that come with the state
// are overwritten, whether or not a package is found.
TEST_F(FilmCatalogue, CameraReferencesAreBoundFromTheIdAndTheContainer) {
    const CoreAssetsManager catalogue(kContainer);
    const std::string id = "Acme-X1-RAF";
    // The file name is the decimal FNV-1a hash of the id, so an id with characters unfit for a
    // file name still gives a usable one.
    const fs::path package =
        container() / "LUTs" / "camera" / (morvanta::fnv1a_64_decimal(id) + ".clut");

    morvanta::State state;
    auto& camera = state.input.camera.profile;
    // What a document may carry: a package of its choosing, outside the container.
    write_file(root.path() / "elsewhere.clut");
    // The state points at elsewhere.clut, which does exist, and claims is_exist already. A bind
    // that kept any of this would find the file and fail the checks below.
    camera.id = id;
    camera.storage_dir_path = root.path().string();
    camera.local_path = "/elsewhere.clut";
    camera.cache_dir_path = "/tmp";
    camera.is_exist = true;
    catalogue.bind_profiles(state);
    EXPECT_FALSE(camera.is_exist) << "no package of that id in the container yet";
    EXPECT_TRUE(camera.local_path.empty());
    EXPECT_EQ(camera.storage_dir_path, container().string());
    EXPECT_EQ(camera.cache_dir_path, (container() / "LUTs/camera/cache").string());

    // Once the package is there, the same state binds without being reset, so the failed bind
    // above has left nothing that stands in the way.
    write_file(package);
    catalogue.bind_profiles(state);
    EXPECT_TRUE(camera.is_exist);
    EXPECT_EQ(camera.full_path(), package.string());
    EXPECT_EQ(camera.id_hash, morvanta::fnv1a_64(id));

    // An empty id must undo the earlier binding; otherwise the state would go on using the package
    // of the previous camera.
    camera.id.clear();
    catalogue.bind_profiles(state);
    EXPECT_FALSE(camera.is_exist);
    EXPECT_TRUE(camera.local_path.empty());
}

// Three threads bind states of their own while this thread replaces the catalogue's content. Film
// and print profiles both exist on disk throughout, so a bind that finds both is possible at any
// stage of the test.
TEST_F(FilmCatalogue, RenderThreadsBindWhileTheGuiThreadReloads) {
    write_films({film("portra", "negative")});
    ProfileRow paper(make_record("fuji:paper", "Fuji Paper", 1, "\\LUTs\\print\\fuji.mlut"));
    write_file(container() / "LUTs" / "print" / "fuji.mlut");
    write_profile_database(container() / "print_profiles_1_4.db", {paper});
    CoreAssetsManager catalogue(kContainer);
    catalogue.reload();

    std::atomic<bool> stop = false;
    // Counts only the binds that found the film and the print profile together.
    std::atomic<int> bound = 0;
    std::atomic<int> running = 0;
    std::vector<std::thread> renderers;
    for (int t = 0; t < 3; ++t) {
        renderers.emplace_back([&] {
            ++running;
            while (!stop) {
                morvanta::State state;
                state.film.profile.id = "portra";
                state.print_options.enabled = true;
                state.print_options.print_media.profile.id = "fuji:paper";
                CoreAssetsManager::bind_profiles(catalogue, state);
                if (state.film.profile.is_exist &&
                    state.print_options.print_media.profile.is_exist) {
                    ++bound;
                }
            }
        });
    }
    // On a busy machine the threads may start only after ten reloads: wait for them, or nothing
    // overlaps.
    while (running < 3) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 10; ++i) {
        catalogue.reload();
    }
    // The ten reloads can be over before a bind has been counted, so the threads get more time.
    // The limit keeps a catalogue that never binds from hanging the test: the loop ends and the
    // last check fails instead.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bound == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    // Must come before the joins, since the threads loop until they see it.
    stop = true;
    for (auto& renderer : renderers) {
        renderer.join();
    }
    EXPECT_GT(bound, 0);
}

} // namespace
