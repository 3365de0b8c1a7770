// Preset files: the written layout, the older versions, broken files, profile paths that a file
// cannot choose, and saves that a crash cannot tear.
#include "app/app_paths.h"
#include "presets/preset.h"
#include "presets/preset_impl.h"
#include "tests/app/temp_data_root.h"
#include "tests/presets/test_catalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::Preset;
using morvanta::State;

// Renders a state as JSON text so that two states can be compared as strings. The profile paths
// are cleared on a copy first, since they depend on where the catalog lies and would make equal
// settings look different. The result is dereferenced unchecked, so the state must be one that
// record_to_json can write.
std::string stateText(const State& state) {
    State copy = state;
    copy.clear_profile_paths();
    return *morvanta::record_to_json(copy, "state");
}

// Fixture with a catalog of one film, "film-a", which also has a package, so that its reference
// binds as existing. Tests call writtenPreset for a valid file, change its JSON or its text, and
// compare what is read back with m_saved.
class PresetFiles : public morvanta::test::TempDataRoot {
protected:
    // The base fixture is set up before the catalog, whose container folder lies below m_root.
    void SetUp() override {
        TempDataRoot::SetUp();
        m_catalog = std::make_unique<morvanta::test::TestCatalog>(m_root / "container");
        m_catalog->films["film-a"] = {"Film A", "Color Negative"};
        m_catalog->addPackage("film-a");
    }
    void TearDown() override { TempDataRoot::TearDown(); }

    // A written preset with a known header and a float of 0.1 in the state.
    std::string writtenPreset(const std::string& path) {
        Preset preset(m_catalog->default_state());
        preset.state.film.profile.id = "film-a";
        // Binding comes after the id is set, because the rest of the profile reference is found
        // from that id.
        m_catalog->bind_profiles(preset.state);
        // 0.1f has no exact binary form; widened to double it is 0.10000000149011612, the digits
        // the layout test looks for.
        preset.state.grain_options.rotation = 0.1f;
        // The quotes make the caption depend on correct escaping in both directions.
        preset.caption = "Warm \"evening\"";
        preset.creator = "Ann";
        preset.time = "1700000000";
        EXPECT_TRUE(preset.save(path, *m_catalog));
        m_saved = preset;
        return read(path);
    }

    std::unique_ptr<morvanta::test::TestCatalog> m_catalog;
    // Holds default values until writtenPreset has run, so a test must call that before comparing
    // with it.
    Preset m_saved;
};

TEST_F(PresetFiles, TheLayoutIsOneVersionedPresetMemberInItsOrder) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "a.mvpreset").string();
    const std::string text = writtenPreset(path);
    // The ordered type keeps members as they stand in the text; plain nlohmann::json would sort
    // them by key and hide a wrong order.
    const auto document = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(document.size(), 1u);
    const auto& body = document.at("preset");
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"cereal_class_version", "caption", "creator", "time",
                                              "state", "image", "film", "print"}));
    // The preset, the state and the profile are versioned separately: 3, 7 and 1 in this layout.
    EXPECT_EQ(body["cereal_class_version"], 3);
    EXPECT_EQ(body["state"].begin().key(), "cereal_class_version");
    EXPECT_EQ(body["state"]["cereal_class_version"], 7);
    EXPECT_EQ(body["film"],
              nlohmann::ordered_json::parse(R"({"cereal_class_version": 1, "caption": "Film A"})"));
    // The print profile has a caption but no version. The version is written only for the first
    // object of a type, so the number in "film" holds for "print" as well.
    EXPECT_EQ(body["print"].size(), 1u);
    EXPECT_EQ(body["film"]["caption"], "Film A");
    EXPECT_NE(text.find("\"rotation\": 0.10000000149011612"), std::string::npos);
    // rfind with position 0 tests for a prefix, which fixes the four-space indentation and the
    // version as the first member.
    EXPECT_EQ(text.rfind("{\n    \"preset\": {\n        \"cereal_class_version\": 3,\n", 0), 0u);
    // No folder of this machine in the file.
    EXPECT_EQ(text.find(m_root.string()), std::string::npos);

    Preset back;
    // Neither the id nor the category is a member of the file, so loading must leave both as the
    // caller set them.
    back.id = "kept id";
    back.category = "my_preset";
    ASSERT_TRUE(back.load(path, *m_catalog));
    EXPECT_EQ(back.caption, m_saved.caption);
    EXPECT_EQ(back.creator, "Ann");
    EXPECT_EQ(back.time, "1700000000");
    EXPECT_EQ(back.id, "kept id");
    EXPECT_EQ(back.category, "my_preset");
    EXPECT_EQ(stateText(back.state), stateText(m_saved.state));
    EXPECT_TRUE(back.state.film.profile.is_exist);
}

// Each row turns the written file into another version's layout.
TEST_F(PresetFiles, OlderVersionsReadByTheirTable) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "v.mvpreset").string();
    const auto written = nlohmann::ordered_json::parse(writtenPreset(path));
    const struct {
        const char* name;
        // Changes the body below the root member, starting from the current layout.
        std::function<void(nlohmann::ordered_json&)> edit;
        // The captions and the image expected after reading; a member that the version does not
        // have must come out empty.
        std::string image, film, print;
    } rows[] = {
        {"version 0",
         [](auto& b) {
             // Version 0 has no image and no profile captions at all, so all three read as empty.
             b["cereal_class_version"] = 0;
             b.erase("image");
             b.erase("film");
             b.erase("print");
         },
         "", "", ""},
        {"version 1",
         [](auto& b) {
             // Version 1 keeps the captions as two flat members of the body in place of the film
             // and print objects.
             b["cereal_class_version"] = 1;
             b.erase("image");
             b.erase("film");
             b.erase("print");
             b["print profile caption"] = "Paper";
             b["film profile caption"] = "Film A";
         },
         "", "Film A", "Paper"},
        {"version 2",
         [](auto& b) {
             // Version 2 has the flat captions of version 1 plus the image.
             b["cereal_class_version"] = 2;
             b.erase("film");
             b.erase("print");
             b["image"] = "img";
             b["print profile caption"] = "Paper";
             b["film profile caption"] = "Film A";
         },
         "img", "Film A", "Paper"},
        {"profile version 0 blanks both captions",
         [](auto& b) {
             // Only the film's version is changed, yet the print caption "Paper" must vanish too,
             // because both profiles are read by that one number.
             b["film"]["cereal_class_version"] = 0;
             b["print"]["caption"] = "Paper";
         },
         "", "", ""},
        {"another root name and an extra member",
         [](auto& b) {
             b["extra"] = {1, 2};
         },
         "", "Film A", "(as written)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so that one row's edits do not reach the next.
        auto body = written.at("preset");
        row.edit(body);
        nlohmann::ordered_json document;
        // The row's name picks the root member: a name that starts with "another" is written under
        // "other". Renaming that row would silently drop the case.
        document[std::string(row.name).starts_with("another") ? "other" : "preset"] = body;
        write(path, document.dump(4));
        const auto read = morvanta::impl::read_preset_file(path);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ((*read)->caption, m_saved.caption);
        EXPECT_EQ((*read)->creator, "Ann");
        EXPECT_EQ((*read)->image, row.image);
        EXPECT_EQ((*read)->film.caption, row.film);
        // "(as written)" stands for the print caption in the written file, which comes from the
        // catalog's default state and is looked up here instead of being repeated.
        EXPECT_EQ((*read)->print.caption,
                  row.print == "(as written)"
                      ? written.at("preset").at("print").at("caption").get<std::string>()
                      : row.print);
        EXPECT_EQ(stateText((*read)->get_state()), stateText(m_saved.state));
    }
}

TEST_F(PresetFiles, AnOldFileWithoutAFilmIdGetsItFromTheCaption) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "old.mvpreset").string();
    auto document = nlohmann::ordered_json::parse(writtenPreset(path));
    // "Film A" is in the catalog and leads back to "film-a". A caption the catalog does not know
    // leaves the id empty, and loading still succeeds.
    for (const auto& [caption, id] : {std::pair{"Film A", "film-a"}, std::pair{"Unknown", ""}}) {
        SCOPED_TRACE(caption);
        document["preset"]["state"]["film"]["profile"]["id"] = "";
        document["preset"]["film"]["caption"] = caption;
        write(path, document.dump(4));
        Preset preset;
        ASSERT_TRUE(preset.load(path, *m_catalog));
        EXPECT_EQ(preset.state.film.profile.id, id);
    }
}

TEST_F(PresetFiles, BrokenFilesGiveTheirErrorAndChangeNothing) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "broken.mvpreset").string();
    const std::string good = writtenPreset(path);
    std::string noCreator = good;
    // The 17 characters are the whole member with its comma, so what remains is valid JSON that
    // merely lacks the creator.
    noCreator.replace(noCreator.find("\"creator\": \"Ann\","), 17, "");
    auto document = nlohmann::ordered_json::parse(good);
    // A short marker is dumped first and then replaced in the text, quotes included, so the test
    // itself never builds or writes a value nested that deep.
    document["preset"]["state"] = "deep";
    std::string deepState = document.dump();
    deepState.replace(deepState.find("\"deep\""), 6,
                      std::string(300000, '[') + std::string(300000, ']'));
    const struct {
        const char* name;
        std::optional<std::string> text; // none: no file
        // The code tells the two kinds of failure apart: failed when the file cannot be opened,
        // read_only when it opens but its content cannot be used.
        ErrorCode code;
        // The whole message for failed, otherwise a part that must occur in it. An empty part fits
        // every message, for texts that are left to the parser.
        std::string message;
    } rows[] = {
        {"no creator", noCreator, ErrorCode::read_only, "creator"},
        {"empty", std::string(), ErrorCode::read_only, ""},
        {"not json", std::string("preset = 1"), ErrorCode::read_only, ""},
        // Its state was once copied recursively, past the end of the stack.
        {"a state nested 300,000 deep", deepState, ErrorCode::read_only,
         "JSON document is nested deeper than 64 levels"},
        {"no such file", std::nullopt, ErrorCode::failed,
         "Morvanta error: Preset file " + path + " could not be opened"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the row that has no text would read the file of the row before it.
        fs::remove(path);
        if (row.text) {
            write(path, *row.text);
        }
        const auto read = morvanta::impl::read_preset_file(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, row.code);
        if (row.code == ErrorCode::failed) {
            EXPECT_EQ(read.error().message(), row.message);
        } else {
            EXPECT_NE(read.error().message().find(row.message), std::string::npos);
        }
        // A failed load must not leave a half-filled preset, so the caption set here has to
        // survive it.
        Preset untouched;
        untouched.caption = "before";
        EXPECT_FALSE(untouched.load(path, *m_catalog));
        EXPECT_EQ(untouched.caption, "before");
    }

    // The parent folder is missing as well; writing must report that and not create it.
    const std::string nowhere = (m_root / "missing" / "x.mvpreset").string();
    const auto error =
        morvanta::impl::write_preset_file(morvanta::impl::make_preset_impl(), nowhere);
    EXPECT_EQ(error.code, ErrorCode::failed);
    EXPECT_EQ(error.message(), "Morvanta error: Preset file " + nowhere + " could not be created");
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

TEST_F(PresetFiles, AnUnreadableStateMemberLosesOnlyItself) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "part.mvpreset").string();
    auto document = nlohmann::ordered_json::parse(writtenPreset(path));
    // Text where a number belongs. The rotation falls back to its default while the other members
    // of the state, and the preset's header, are still read.
    document["preset"]["state"]["grain_options"]["rotation"] = "sideways";
    write(path, document.dump(4));
    Preset preset;
    ASSERT_TRUE(preset.load(path, *m_catalog));
    EXPECT_EQ(preset.caption, m_saved.caption);
    EXPECT_EQ(preset.state.grain_options.rotation, State().grain_options.rotation);
    // The expected state is the saved one with only the rotation set back, so any other lost
    // member shows up in the comparison.
    State expected = m_saved.state;
    expected.grain_options.rotation = State().grain_options.rotation;
    EXPECT_EQ(stateText(preset.state), stateText(expected));
}

// An array at the top holds the body as its first element; what follows it is ignored.
TEST_F(PresetFiles, ATopLevelArrayReadsAsTheObjectItHolds) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "array.mvpreset").string();
    const auto written = nlohmann::ordered_json::parse(writtenPreset(path));
    const auto& body = written.at("preset");
    // Copied before the edit, because the other rows need the body as it was written.
    auto badRotation = body;
    badRotation["state"]["grain_options"]["rotation"] = "sideways";
    State withoutRotation = m_saved.state;
    withoutRotation.grain_options.rotation = State().grain_options.rotation;
    const struct {
        const char* name;
        std::string text;
        State expected;
    } rows[] = {
        {"alone", nlohmann::ordered_json::array({body}).dump(4), m_saved.state},
        {"compact", nlohmann::ordered_json::array({body}).dump(), m_saved.state},
        {"followed by another",
         nlohmann::ordered_json::array({body, {{"caption", "other"}}}).dump(4), m_saved.state},
        {"with an unreadable member", nlohmann::ordered_json::array({badRotation}).dump(4),
         withoutRotation},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(path, row.text);
        Preset preset;
        ASSERT_TRUE(preset.load(path, *m_catalog));
        EXPECT_EQ(preset.caption, m_saved.caption);
        EXPECT_EQ(preset.creator, "Ann");
        EXPECT_EQ(preset.time, "1700000000");
        EXPECT_EQ(stateText(preset.state), stateText(row.expected));
    }
    // Deep nesting in the element is never recursed into on the way.
    const std::string deep =
        "[{\"a\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}]";
    // None of these has a usable object first: the array is empty, or begins with a number or
    // another array, or its object is nested a million levels deep.
    for (const std::string& text :
         {std::string("[]"), std::string("[1]"), std::string("[[]]"), deep}) {
        // Cut short, since the deep text would otherwise put two million characters into a failure
        // message.
        SCOPED_TRACE(text.substr(0, 10));
        write(path, text);
        const auto read = morvanta::impl::read_preset_file(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, ErrorCode::read_only);
    }
}

// The state's own reader read 0e-100 as 1.01e+31 once; the preset's copy of it must not either.
TEST_F(PresetFiles, AZeroWithANegativeExponentReadsAsZero) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "zero.mvpreset").string();
    // Edited as text, because a JSON value would be written back as a plain zero and the exponent
    // would be lost.
    std::string text = writtenPreset(path);
    const std::string rotation = "\"rotation\": ";
    const auto at = text.find(rotation);
    // Stops here when the member is missing; replacing at npos would throw instead of failing with
    // a clear message.
    ASSERT_NE(at, std::string::npos);
    // The number ends at a comma, or at the line break when the rotation is the last member of its
    // object.
    const auto end = text.find_first_of(",\n", at);
    text.replace(at, end - at, rotation + "0e-100");
    write(path, text);
    Preset preset;
    ASSERT_TRUE(preset.load(path, *m_catalog));
    EXPECT_EQ(preset.state.grain_options.rotation, 0.0f);
}

// A file cannot choose which package is opened: the reference is bound again from its id.
TEST_F(PresetFiles, APackagePathFromTheFileIsNeverUsed) {
    fs::create_directories(m_root);
    const std::string path = (m_root / "paths.mvpreset").string();
    auto document = nlohmann::ordered_json::parse(writtenPreset(path));
    // A real file outside the catalog's folder, so that a path taken from the preset would have
    // something to point to.
    write((m_root / "outside.mlut").string(), "not ours");
    const struct {
        const char* id;
        std::string localPath;
        bool exists;
    } rows[] = {
        {"film-a", "\\LUTs\\film\\film-a.mlut", true},
        {"unknown-film", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        auto& profile = document["preset"]["state"]["film"]["profile"];
        profile["id"] = row.id;
        profile["local_path"] = "\\..\\outside.mlut";
        profile["storage_dir_path"] = m_root.string();
        profile["cache_dir_path"] = m_root.string();
        // Claimed for both rows, but only "film-a" has a package; for the unknown film the value
        // must come back as false.
        profile["is_exist"] = true;
        write(path, document.dump(4));
        Preset preset;
        ASSERT_TRUE(preset.load(path, *m_catalog));
        // Everything checked here must follow from the id and the catalog: "film-a" gives its own
        // package path, an unknown id gives an empty one.
        const auto& bound = preset.state.film.profile;
        EXPECT_EQ(bound.local_path, row.localPath);
        EXPECT_EQ(bound.is_exist, row.exists);
        EXPECT_EQ(bound.storage_dir_path, m_catalog->container_dir());
        EXPECT_EQ(bound.full_path().find("outside"), std::string::npos);
    }
}

// A child saves over one file again and again and is killed at a random moment; every time the
// file holds one of the two presets, whole.
TEST_F(PresetFiles, AKilledSaveLeavesTheOldOrTheNewPreset) {
    const std::string path = lastStatePresetPath();
    Preset first(m_catalog->default_state()), second(first);
    first.caption = "first";
    second.caption = std::string(20000, 's'); // a long write, so kills land inside it
    // The first save happens before any fork, so even a child killed before it writes leaves a
    // complete file to read.
    ASSERT_TRUE(first.save(path, *m_catalog));
    // The fixed seed repeats the same delays in each run, although where a kill lands still
    // depends on scheduling.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child never returns into the test framework; only the
            // signal stops it. It starts with the long preset, because i is 0.
            for (int i = 0;; ++i) {
                (i % 2 ? first : second).save(path, *m_catalog);
            }
        }
        // Between 200 and 3199 microseconds.
        usleep(200 + random() % 3000);
        kill(child, SIGKILL);
        // The child must be gone before the file is read, and reaping it keeps zombies from piling
        // up over the 50 rounds.
        waitpid(child, nullptr, 0);
        Preset read;
        ASSERT_TRUE(read.load(path, *m_catalog)) << "round " << round;
        // Both captions are compared whole, so a mixture or a shortened long caption fails even if
        // the file still parses.
        EXPECT_TRUE(read.caption == first.caption || read.caption == second.caption);
    }
}

} // namespace
