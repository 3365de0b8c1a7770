/*
 * Checks preset lists and the repositories that load them, by writing lists as JSON, reading them
 * back and asserting on lookups, limits and failures. The list tests stay in memory: a list
 * becomes text, a case may damage that text, and a string stream feeds it to from_json. The
 * repository tests write index files into a temporary folder, load from that folder and ask for
 * the list of a kind. The last two tests read real preset data from directories named by build
 * macros, so editing a preset or its default id can make them fail.
 */
#include "core/states/profile_list.h"
#include "core/states/profile_list_repository.h"

#include "tests/core/states/json_edit.h"
#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::states::BloomProfileItem;
using morvanta::states::BloomProfileList;
using morvanta::states::BloomProfileRepository;
using morvanta::states::FilmDamageProfileList;
using morvanta::states::FilmDamageProfileRepository;
using morvanta::states::GrainProfileList;
using morvanta::states::HalationProfileList;
using morvanta::testing::edited;
using morvanta::testing::Json;
using morvanta::testing::replaced;

// Uses the list's own group_name as the root key, so a bloom list is stored under "film" and a
// damage list under "dirt". A failed write is reported without stopping the test and yields an
// empty string, which the caller then meets as a document that does not parse. The error is only
// asked for when the expectation fails, because the streamed part is not evaluated otherwise.
template <class List>
std::string document_of(const List& list) {
    auto text = morvanta::record_to_json(list, list.group_name.c_str());
    EXPECT_TRUE(text.has_value()) << text.error().message();
    return text.value_or("");
}

// Wraps the text in a stream because from_json takes one. The result is an error value even on
// success, where its code is 0, so callers compare the code.
template <class List>
morvanta::Error read_list(List& list, const std::string& text) {
    std::istringstream stream(text);
    return List::from_json(list, stream);
}

// Sets nothing in the profile but the impact, so two items made here differ in state by that one
// value and the state lookups depend on it alone.
BloomProfileItem bloom_item(const char* id, const char* name, float impact) {
    BloomProfileItem item;
    item.id = id;
    item.name = name;
    item.profile.impact.value = impact;
    return item;
}

// Two presets with the same id; "b" and "b2" equal within the impact's tolerance (0.005).
BloomProfileList sample_bloom_list() {
    BloomProfileList list;
    list.revision = 4;
    list.default_id = "b";
    // The order carries the expectations: the second "a" stands last, so an id lookup can show
    // that the later entry wins, and "b" stands before "b2", so a state lookup can show that the
    // earlier one wins. Four presets share three distinct ids.
    list.profiles = {bloom_item("a", "First A", 10), bloom_item("b", "Bee", 40),
                     bloom_item("b2", "Bee Too", 40.004f), bloom_item("a", "Second A", 70)};
    return list;
}

// Owns a directory that lives as long as the object, laid out like an application directory so
// that a repository can load from it.
class TempFolder {
public:
    // The random suffix keeps test processes running at the same time from writing into one
    // folder.
    TempFolder()
        : m_path(fs::temp_directory_path() /
                 ("morvanta-presets-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(m_path);
    }
    // The overload with an error code reports a failed removal instead of throwing; an exception
    // leaving a destructor would end the whole test program.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

    // Places a file where the repositories look for the index files of a list. An existing file is
    // replaced, which a later test uses to turn a good index into garbage.
    void write(const std::string& list, const std::string& file, const std::string& text) const {
        const fs::path path = m_path / "Contents/Resources/profiles" / list / file;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a following load. Binary mode keeps the bytes exactly as given.
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    fs::path m_path;
};

TEST(ProfileList, IndexFilesLieBelowTheApplicationDirectory) {
    struct Case {
        const char* list;
        int kind;
        const char* group;
        const char* path;
    };
    // A kind of -1 adds nothing to the file name, 0 adds "cinematic_" and 1 adds "photo_", all in
    // front of the group. The list names the folder and the group names the file.
    const Case cases[] = {
        {"bloom", -1, "film", "/app/Contents/Resources/profiles/bloom/index_film.json"},
        {"bloom", 0, "film", "/app/Contents/Resources/profiles/bloom/index_cinematic_film.json"},
        {"bloom", 1, "film", "/app/Contents/Resources/profiles/bloom/index_photo_film.json"},
        {"damage", -1, "dirt", "/app/Contents/Resources/profiles/damage/index_dirt.json"},
        {"damage", 1, "dirt", "/app/Contents/Resources/profiles/damage/index_photo_dirt.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(morvanta::states::profile_index_path("/app", c.list, c.kind, c.group), c.path);
    }
}

TEST(ProfileList, DefaultsAndClassVersionsOfEveryListType) {
    // Returns the class version of the list and that of its presets, as they appear in the written
    // document.
    const auto versions = [](const auto& list) {
        auto copy = list;
        // An empty list would write no preset and so no version for the preset type. One default
        // preset is enough, since a class version is written where its type first occurs.
        copy.profiles.resize(1);
        const Json json = Json::parse(document_of(copy));
        const Json& root = json.at(copy.group_name);
        return std::pair{root.at("cereal_class_version").get<int>(),
                         root.at("profiles").at(0).at("cereal_class_version").get<int>()};
    };
    EXPECT_EQ(versions(BloomProfileList{}), std::pair(1, 1));
    EXPECT_EQ(versions(FilmDamageProfileList{}), std::pair(3, 3));
    EXPECT_EQ(versions(GrainProfileList{}), std::pair(1, 1));
    EXPECT_EQ(versions(HalationProfileList{}), std::pair(1, 1));
    EXPECT_EQ(versions(morvanta::states::FilmBreathProfileList{}), std::pair(1, 1));
    EXPECT_EQ(versions(morvanta::states::GateWeaveProfileList{}), std::pair(1, 1));

    // A fresh damage list already knows its name and group before anything is read. The repository
    // tests rely on this when they expect a named but empty list for a file that does not read.
    const FilmDamageProfileList damage;
    EXPECT_EQ(damage.revision, 1);
    EXPECT_EQ(damage.name, "damage");
    EXPECT_EQ(damage.group_name, "dirt");
    EXPECT_EQ(damage.default_id, "");
    EXPECT_TRUE(damage.profiles.empty());
}

TEST(ProfileList, ReadsAListAndLooksPresetsUp) {
    BloomProfileList list;
    ASSERT_EQ(read_list(list, document_of(sample_bloom_list())).code.value(), 0);
    EXPECT_EQ(list.revision, 4);
    EXPECT_EQ(list.default_id, "b");
    ASSERT_EQ(list.profiles.size(), 4u);
    // The index has one entry for each distinct id, so the two presets called "a" share one: four
    // presets, three entries.
    EXPECT_EQ(list.profile_index.size(), 3u);

    // The later of two equal ids.
    using Item = BloomProfileItem;
    // Falling back to an empty item turns a failed lookup into a name mismatch instead of an
    // access to a value that is not there.
    EXPECT_EQ(list.find_by_id("a").value_or(Item{}).name, "Second A");
    EXPECT_EQ(list.find_by_id("b2").value_or(Item{}).name, "Bee Too");
    const auto missing = list.find_by_id("c");
    EXPECT_EQ(missing.error().code, ErrorCode::not_found);
    // A lookup that finds nothing gives the code alone, with no text.
    EXPECT_EQ(missing.error().text, "");

    // The earlier of two presets within tolerance, whatever the switches say.
    morvanta::states::Bloom record;
    record.enabled = true;
    // 40.002 is about 0.002 away from both 40 and 40.004, inside the tolerance of 0.005 for each,
    // so both "b" and "b2" match and only their order decides.
    record.impact.value = 40.002f;
    const auto found = list.find_by_state(record);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, "b");
    // The nearest impacts are 40 and 70, each 15 away, so no preset matches.
    record.impact.value = 55;
    const auto custom = list.find_by_state(record);
    EXPECT_EQ(custom.error().code, ErrorCode::not_found);
    EXPECT_EQ(custom.error().text, "");
}

// Once the index kept the entries of the presets read before, so "a" found "c".
TEST(ProfileList, ReadingIntoAFilledListIndexesOnlyTheNewPresets) {
    BloomProfileList list;
    // The first read fills the index with "a", "b" and "b2", which the second read has to drop.
    ASSERT_EQ(read_list(list, document_of(sample_bloom_list())).code.value(), 0);
    BloomProfileList only_c;
    only_c.profiles = {bloom_item("c", "Sea", 20)};
    ASSERT_EQ(read_list(list, document_of(only_c)).code.value(), 0);

    EXPECT_EQ(list.find_by_id("a").error().code, ErrorCode::not_found);
    EXPECT_EQ(list.find_by_id("b").error().code, ErrorCode::not_found);
    EXPECT_EQ(list.find_by_id("c").value_or(BloomProfileItem{}).name, "Sea");
    // One entry shows that the index was rebuilt from the new presets rather than added to.
    EXPECT_EQ(list.profile_index.size(), 1u);
}

TEST(ProfileList, ListsLongerThanTheBoundAreRefusedBeforeTheyAreMade) {
    BloomProfileList longest;
    // A list of exactly the bound must still read. Every preset has the same id, so the test
    // counts presets and not index entries.
    longest.profiles.assign(BloomProfileList::kMaxPresets, bloom_item("x", "X", 1));
    BloomProfileList read;
    ASSERT_EQ(read_list(read, document_of(longest)).code.value(), 0);
    EXPECT_EQ(read.profiles.size(), BloomProfileList::kMaxPresets);

    // One preset more gives the 1001 elements named in the message below, one above the bound.
    longest.profiles.push_back(bloom_item("y", "Y", 2));
    // Without this reset the list would still hold the presets of the successful read, and the
    // check for an empty list after the refusal would fail.
    read = BloomProfileList{};
    const morvanta::Error too_long = read_list(read, document_of(longest));
    EXPECT_EQ(too_long.code, ErrorCode::failed);
    EXPECT_NE(too_long.message().find("\"profiles\" holds 1001 elements"), std::string::npos)
        << too_long.message();
    EXPECT_TRUE(read.profiles.empty());

    // 3 MB of empty presets once took 867 MB before the first of them was refused.
    std::string empties =
        "{\"dirt\": {\"cereal_class_version\": 3, \"name\": \"damage\", "
        "\"group_name\": \"dirt\", \"revision\": 1, \"default_id\": \"\", \"profiles\": [{}";
    // Starts at 1 because the text already holds the first element, so the array ends up with
    // exactly 1000000.
    for (int i = 1; i < 1000000; ++i) {
        empties += ",{}";
    }
    empties += "]}}";
    FilmDamageProfileList damage;
    // These presets have no id or any other member. An error that names the count, not a missing
    // member, shows that the size is checked before the first element is read.
    const morvanta::Error refused = read_list(damage, empties);
    EXPECT_EQ(refused.code, ErrorCode::failed);
    EXPECT_NE(refused.message().find("holds 1000000 elements"), std::string::npos)
        << refused.message();
}

TEST(ProfileList, BrokenDocumentsGiveAnErrorAndLeaveTheListAlone) {
    const std::string good = document_of(sample_bloom_list());
    // Applies an edit to the record under "film" and returns the changed document. Each case
    // starts from the same good text, so it has a single fault.
    const auto set = [&](const std::function<void(Json&)>& edit) {
        return edited(good, [&](Json& json) { edit(json["film"]); });
    };
    // The message part is searched for anywhere in the error, so a case only pins the words that
    // identify its cause.
    struct Case {
        const char* name;
        std::string text;
        const char* message_part;
    };
    // Missing members are reported by name, while a value of the wrong type is reported through
    // the name of the JSON check that failed, such as "IsNumber" for a text in place of the
    // impact.
    const Case cases[] = {
        {"root named after the list", replaced(good, "\"film\"", "\"bloom\""),
         "provided NVP (film) not found"},
        {"no presets", set([](Json& l) { l.erase("profiles"); }),
         "provided NVP (profiles) not found"},
        {"text for the revision", set([](Json& l) { l["revision"] = "4"; }), "kIntFlag"},
        {"broken preset record",
         set([](Json& l) { l["profiles"][2]["profile"]["impact"]["value"] = "40"; }), "IsNumber"},
        {"preset without its id", set([](Json& l) { l["profiles"][1].erase("id"); }),
         "provided NVP (id) not found"},
        {"object for the presets", set([](Json& l) { l["profiles"] = Json::object(); }), "IsArray"},
        {"not JSON", "{\"film\": [", "JSON parse error"},
        {"empty file", "", "JSON parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BloomProfileList list;
        // Marks the target. The good document has "b" as its default id, so a read that stored
        // members before it failed would replace this value.
        list.default_id = "kept";
        const morvanta::Error error = read_list(list, c.text);
        EXPECT_EQ(error.code, ErrorCode::failed);
        EXPECT_NE(error.message().find(c.message_part), std::string::npos) << error.message();
        EXPECT_EQ(list.default_id, "kept");
        EXPECT_TRUE(list.profiles.empty());
        EXPECT_TRUE(list.profile_index.empty());
    }
}

// The default id of a found list, or the error's text.
template <class List>
std::string default_id_of(const morvanta::expected<List>& list) {
    // The prefix puts an unexpected error into the comparison itself, so a failing test prints the
    // reason and not just a missing value.
    return list ? list->default_id : "error: " + list.error().message();
}

// The default id is also the id and the name of the single preset, so it tells which file a list
// came from. The impact of 30 appears in the text as "value": 30.0, which a later test replaces;
// changing it here would break that replacement.
std::string bloom_document(const char* default_id) {
    BloomProfileList list;
    list.default_id = default_id;
    list.profiles = {bloom_item(default_id, default_id, 30)};
    return document_of(list);
}

// Has a default id but no presets, which is still a document that reads.
std::string damage_document(const char* default_id) {
    FilmDamageProfileList list;
    list.default_id = default_id;
    return document_of(list);
}

TEST(ProfileRepository, KindsFallBackToTheListWithoutAKind) {
    TempFolder app;
    const std::string dir = app.path().string();
    // Loading from a folder without index files does not fail. The error appears when a list is
    // asked for, and its message names the group, not the list.
    const auto no_bloom = BloomProfileRepository::load(dir).find_profile_list(-1);
    EXPECT_EQ(no_bloom.error().code, ErrorCode::not_found);
    EXPECT_EQ(no_bloom.error().message(),
              "Morvanta error: Could not find profile repository: film");
    EXPECT_EQ(FilmDamageProfileRepository::load(dir).find_profile_list(1).error().message(),
              "Morvanta error: Could not find profile repository: dirt");

    app.write("bloom", "index_film.json", bloom_document("plain"));
    const auto bloom = BloomProfileRepository::load(dir);
    // Counts the files that were found, not the kinds that can be asked for.
    EXPECT_EQ(bloom.lists().size(), 1u);
    EXPECT_EQ(default_id_of(bloom.find_profile_list(1)), "plain");
    EXPECT_EQ(default_id_of(bloom.find_profile_list(0)), "plain");
    // Kinds without a file name of their own, such as 2 and -7, fall back to the plain list like
    // the known ones.
    EXPECT_EQ(default_id_of(bloom.find_profile_list(2)), "plain");
    EXPECT_EQ(default_id_of(bloom.find_profile_list(-7)), "plain");

    app.write("damage", "index_dirt.json", damage_document("plain"));
    app.write("damage", "index_photo_dirt.json", damage_document("photo"));
    app.write("damage", "index_cinematic_dirt.json", damage_document("cinematic"));
    const auto damage = FilmDamageProfileRepository::load(dir);
    // With a file for each kind there is no fallback, and every lookup returns its own list.
    EXPECT_EQ(default_id_of(damage.find_profile_list(1)), "photo");
    EXPECT_EQ(default_id_of(damage.find_profile_list(0)), "cinematic");
    EXPECT_EQ(default_id_of(damage.find_profile_list(-1)), "plain");

    // Removing the photo file and loading again brings the fallback back for kind 1.
    fs::remove(app.path() / "Contents/Resources/profiles/damage/index_photo_dirt.json");
    EXPECT_EQ(default_id_of(FilmDamageProfileRepository::load(dir).find_profile_list(1)), "plain");
}

// A file that does not read gives its kind the empty default list, never a list half read, and
// the log names the file.
TEST(ProfileRepository, AFileThatDoesNotReadLeavesItsKindAnEmptyList) {
    TempFolder app;
    const std::string dir = app.path().string();
    app.write("bloom", "index_film.json", bloom_document("plain"));
    // The photo document breaks at its root key, before any member of the list can be read.
    app.write("bloom", "index_photo_film.json",
              replaced(bloom_document("photo"), "\"film\"", "\"bloom\""));
    // The cinematic document breaks deep inside its preset. The empty default id expected below
    // shows that members outside that preset are not kept either.
    app.write("bloom", "index_cinematic_film.json",
              replaced(bloom_document("cinematic"), "\"value\": 30.0", "\"value\": true"));
    // Has to exist before the load, since the lines it is asked for are written during it.
    morvanta::testing::LogLines log;
    const auto bloom = BloomProfileRepository::load(dir);
    // Files that do not read still count as lists, so all three are present.
    EXPECT_EQ(bloom.lists().size(), 3u);
    EXPECT_EQ(default_id_of(bloom.find_profile_list(-1)), "plain");
    // A broken file does not fall back to the plain list as a missing one does: both kinds get an
    // empty list that still carries its name.
    for (const int kind : {0, 1}) {
        const auto list = bloom.find_profile_list(kind);
        ASSERT_TRUE(list.has_value()) << kind;
        EXPECT_TRUE(list->profiles.empty()) << kind;
        EXPECT_EQ(list->default_id, "") << kind;
        EXPECT_EQ(list->name, "bloom") << kind;
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The lines are expected in a fixed order, cinematic before photo, so a change in the order of
    // loading shows here.
    EXPECT_NE(lines[0].find("index_cinematic_film.json"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("index_photo_film.json"), std::string::npos) << lines[1];

    app.write("bloom", "index_film.json", "\xff\xfe not a document");
    // Even the plain list, which the other kinds fall back to, becomes an empty list and not a
    // not_found error when its file is unreadable.
    const auto garbage = BloomProfileRepository::load(dir).find_profile_list(-1);
    ASSERT_TRUE(garbage.has_value());
    EXPECT_TRUE(garbage->profiles.empty());
}

// Every committed index file reads, and each of its presets is recognised as itself.
template <class List>
void check_committed(const fs::path& path) {
    // Names the file in every failure below. A fatal assertion leaves only this function, so the
    // caller goes on with the next file.
    SCOPED_TRACE(path.string());
    std::ifstream stream(path, std::ios::binary);
    List list;
    const morvanta::Error error = List::from_json(list, stream);
    ASSERT_EQ(error.code.value(), 0) << error.message();
    ASSERT_FALSE(list.profiles.empty());
    // The index keeps one entry per id, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(list.profile_index.size(), list.profiles.size()) << "ids are unique";
    for (const auto& preset : list.profiles) {
        EXPECT_FALSE(preset.id.empty());
        EXPECT_FALSE(preset.name.empty());
        // The state lookup returns the first preset within tolerance. It gives back another id if
        // an earlier preset in the file is too close to this one.
        const auto found = list.find_by_state(preset.profile);
        ASSERT_TRUE(found.has_value()) << preset.id;
        EXPECT_EQ(found->id, preset.id);
        const auto by_id = list.find_by_id(preset.id);
        ASSERT_TRUE(by_id.has_value()) << preset.id;
        EXPECT_EQ(by_id->name, preset.name);
    }
    // A default id that names no preset of its own list would fail here.
    EXPECT_TRUE(list.find_by_id(list.default_id).has_value()) << list.default_id;
}

TEST(ProfileRepository, EveryCommittedIndexFileReads) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(MORVANTA_SOURCE_PROFILES_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") {
            continue;
        }
        ++files;
        // The folder that directly holds the file decides which list type reads it.
        const std::string list = entry.path().parent_path().filename().string();
        if (list == "bloom") {
            check_committed<BloomProfileList>(entry.path());
        } else if (list == "damage") {
            check_committed<FilmDamageProfileList>(entry.path());
        } else if (list == "grain") {
            check_committed<GrainProfileList>(entry.path());
        } else if (list == "halation") {
            check_committed<HalationProfileList>(entry.path());
        } else {
            // An unknown folder is a failure, so presets of a new list cannot be added without a
            // branch here.
            ADD_FAILURE() << "no list type for " << entry.path();
        }
    }
    // Keeps the test from passing on an empty directory, where the loop would check nothing.
    EXPECT_GE(files, 4);
}

// The process-wide repositories read the copy beside this program.
TEST(ProfileRepository, TheProgramsRepositoriesReadTheFilesBesideIt) {
    // Comes before the accessors below, which take no directory of their own.
    morvanta::states::set_application_dir(MORVANTA_TEST_APP_DIR);
    EXPECT_EQ(default_id_of(morvanta::states::bloom_profile_lists().find_profile_list(-1)),
              "bloom_soft_glow");
    EXPECT_EQ(default_id_of(morvanta::states::grain_profile_lists().find_profile_list(-1)),
              "grain_fine_35");
    EXPECT_EQ(default_id_of(morvanta::states::halation_profile_lists().find_profile_list(-1)),
              "halation_subtle");
    // The photo list and the plain list have different default ids, so this also shows that kind 1
    // found its own file and did not fall back.
    EXPECT_EQ(default_id_of(morvanta::states::damage_profile_lists().find_profile_list(1)),
              "damage_photo_dusty_scan");
    EXPECT_EQ(default_id_of(morvanta::states::damage_profile_lists().find_profile_list(-1)),
              "damage_light_dust");
    // Lookups hand out copies: what a caller does with one never reaches the repository.
    auto copy = morvanta::states::bloom_profile_lists().find_profile_list(-1);
    ASSERT_TRUE(copy.has_value());
    // Changes both a plain member and the vector, so that sharing either with the repository would
    // show in the second lookup.
    copy->default_id = "changed";
    copy->profiles.clear();
    const auto again = morvanta::states::bloom_profile_lists().find_profile_list(-1);
    EXPECT_EQ(default_id_of(again), "bloom_soft_glow");
    EXPECT_FALSE(again->profiles.empty());
}

} // namespace
