/*
 * Checks how the whole state record is stored: the order of its members, the round trip, the class
 * versions that decide which records are read, and what a failed read leaves behind. Most tests
 * write a state as text, change that text and read it into a target filled with other values, so
 * each assertion can tell a value that was read from one that was kept. The values set in
 * changed_state are repeated as expected results in several tests, so the two have to be changed
 * together. The last test works without JSON and clears the folders of the profile references.
 */
#include "core/states/state.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using morvanta::ErrorCode;
using morvanta::State;
using morvanta::testing::edited;
using morvanta::testing::Json;
using morvanta::testing::replaced;

// A failed write is reported and gives an empty string, so the calling test continues and fails on
// the comparison or the read that follows.
std::string written(const State& state) {
    auto text = morvanta::record_to_json(state, "state");
    EXPECT_TRUE(text.has_value()) << text.error().message();
    return text.value_or("");
}

// Counts the objects in a tree that carry a class version, going through nested objects and
// arrays.
int class_versions_in(const Json& json) {
    int count = 0;
    if (json.is_object()) {
        count += json.contains("cereal_class_version") ? 1 : 0;
    }
    // Only containers are entered. A number or a text iterates as one element, itself, so without
    // this check the recursion would not end.
    if (json.is_object() || json.is_array()) {
        for (const Json& child : json) {
            count += class_versions_in(child);
        }
    }
    return count;
}

// One member changed in every record, so a member that is not written or not read shows.
State changed_state() {
    State state;
    state.enabled = false;
    state.input.enabled = true;
    state.input.camera.profile.id = "camera-x";
    // Appears in the text as "iso_index": 1.5, which a later test searches for and replaces.
    state.film.iso_index = 1.5f;
    // The backslashes have to be escaped in JSON, so the round trip also covers a path that is not
    // written literally.
    state.film.profile.local_path = "\\LUTs\\film\\x.mlut";
    // This 12, the amount of 44, the period of 9 and the exposure of 0.75 are what the version
    // cases expect after a successful read.
    state.film_compression.impact.value = 12;
    state.expand.blacks.value = 5;
    state.print_options.exposure = -0.5f;
    state.print_options.print_media.profile.id = "paper-x";
    state.grain_options.amount.value = 44;
    state.halation_options.opacity.value = 33;
    state.bloom_options.impact.value = 22;
    state.vignette_options.ratio.value = 10;
    state.film_damage.period = 9;
    state.film_breath.period = 5;
    state.overscan.exposure = 0.75f;
    state.gate_weave.angle = 0.5f;
    state.output.opacity.value = 70;
    state.export_options.grain = true;
    return state;
}

TEST(StateJson, WritesItsRecordsInTheStoredOrder) {
    const Json json = Json::parse(written(State{}));
    // Depends on Json keeping members in the order of the document; with sorted keys this test
    // could not see the stored order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.at("state").items()) {
        keys.push_back(key);
    }
    // The three records that depend on the class version stand at the end, behind the ones every
    // version has.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "cereal_class_version", "enabled", "input", "film", "expand",
                        "print_options", "grain_options", "bloom_options", "halation_options",
                        "vignette_options", "film_breath", "gate_weave", "output", "export_options",
                        "film_compression", "film_damage", "overscan"}));
    EXPECT_EQ(json["state"]["cereal_class_version"], 7);
}

TEST(StateJson, ReadsBackWhatItWroteAndKeepsTheIncludeFlags) {
    const std::string text = written(changed_state());
    State read;
    // The include flags are not part of the document, so the read has to leave these three as they
    // are set here.
    read.grain_options.include = true;
    read.film_breath.include = true;
    read.bloom_options.include = false;
    ASSERT_EQ(morvanta::record_from_json(text, "state", read).code.value(), 0);
    // Comparing the text again covers every written member at once. The include flags cannot show
    // up in it, which is why they are checked on their own.
    EXPECT_EQ(written(read), text);
    EXPECT_FALSE(read.enabled);
    EXPECT_EQ(read.film_damage.period, 9);
    EXPECT_FLOAT_EQ(read.overscan.exposure, 0.75f);
    EXPECT_TRUE(read.film_breath.include);
    EXPECT_FALSE(read.bloom_options.include);
}

// Read as 1.01412048e+31 once, with no error.
TEST(StateJson, AZeroWithANegativeExponentReadsAsZero) {
    // The replacement needs the index of 1.5 that changed_state sets; with a default state the
    // searched text might not be there.
    const std::string text =
        replaced(written(changed_state()), "\"iso_index\": 1.5", "\"iso_index\": 0e-100");
    State read;
    ASSERT_EQ(morvanta::record_from_json(text, "state", read).code.value(), 0);
    EXPECT_EQ(read.film.iso_index, 0.0f);
}

// A million damage kinds once took 261 MB before the read failed.
TEST(StateJson, AHugeListOfDamageKindsIsRefusedBeforeItIsMade) {
    std::string kinds = "{}";
    // One element is already in the text, so the loop adds 999999 and the list holds a million
    // before the record's own kinds.
    for (int i = 1; i < 1000000; ++i) {
        kinds += ",{}";
    }
    // In front of the kinds the record holds.
    const State changed = changed_state();
    // The comma after the inserted kinds is valid only because the record has at least one kind of
    // its own to follow it.
    const std::string text =
        replaced(written(changed), "\"damage_types\": [", "\"damage_types\": [" + kinds + ",");
    // The error counts the whole array, so the record's own kinds are added to the million.
    const std::string count = std::to_string(1000000 + changed.film_damage.damage_type_count());
    State read;
    // The document holds a period of 9, so finding 2 afterwards shows that the failed read did not
    // store the damage record.
    read.film_damage.period = 2;
    const morvanta::Error error = morvanta::record_from_json(text, "state", read);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_NE(error.message().find("\"damage_types\" holds " + count + " elements"),
              std::string::npos)
        << error.message();
    EXPECT_EQ(read.film_damage.period, 2);
}

TEST(StateJson, TwoStatesInOneDocumentCarryEachClassVersionOnce) {
    State first = changed_state();
    State second;
    // Makes the second state differ from the first and from a default one, so mixing them up on
    // reading would show.
    second.film_damage.period = 4;
    auto text = morvanta::write_json([&](morvanta::JsonOutputArchive& ar) {
        ar(cereal::make_nvp("first", first), cereal::make_nvp("second", second));
    });
    ASSERT_TRUE(text.has_value()) << text.error().message();
    const Json json = Json::parse(*text);
    // Both states consist of the same types. Each type already got its version in the first state,
    // so the second has none at all.
    EXPECT_EQ(class_versions_in(json["second"]), 0);
    EXPECT_EQ(json.at("first").at("input").at("cereal_class_version"), 8);
    // The print medium is a film profile record too; the film record came first.
    EXPECT_EQ(json.at("first").at("film").at("cereal_class_version"), 3);
    EXPECT_FALSE(
        json.at("first").at("print_options").at("print_media").contains("cereal_class_version"));

    State read_first;
    State read_second;
    // The reads have to follow the order of writing: the first state supplies the class versions
    // that the second one lacks.
    const morvanta::Error error = morvanta::read_json(*text, [&](morvanta::JsonInputArchive& ar) {
        ar(cereal::make_nvp("first", read_first), cereal::make_nvp("second", read_second));
    });
    ASSERT_EQ(error.code.value(), 0) << error.message();
    EXPECT_EQ(written(read_first), written(first));
    EXPECT_EQ(written(read_second), written(second));
}

// The document holds changed_state(); the target holds other values for the gated records.
TEST(StateJson, VersionCases) {
    const std::string document = written(changed_state());
    // Sets the class version of the state and removes the named members. The other members keep
    // the values of changed_state.
    const auto state_edit = [&](int version, std::vector<std::string> erased) {
        return edited(document, [=](Json& json) {
            json["state"]["cereal_class_version"] = version;
            for (const std::string& key : erased) {
                json["state"].erase(key);
            }
        });
    };
    // The three flags say which records should come from the document. A case that expects a
    // missing member leaves them out, since they are not looked at then.
    struct Case {
        const char* name;
        std::string text;
        const char* missing; // null: the read succeeds
        bool compression = false;
        bool damage = false;
        bool overscan = false;
    };
    const std::vector<std::string> gated = {"film_compression", "film_damage", "overscan"};
    // Version 1 reads without the compression and version 2 requires it; version 6 reads without
    // the overscan and version 7 requires it. The damage is not needed at 2 but is at 6. A record
    // that its version does not include is skipped even when present, and a higher number such as
    // 9 reads like 7.
    const Case cases[] = {
        {"version 1 lacks the later records", state_edit(1, gated), nullptr, false, false, false},
        {"version 1 ignores them when present", state_edit(1, {}), nullptr, false, false, false},
        {"version 2 reads the compression", state_edit(2, {"film_damage", "overscan"}), nullptr,
         true, false, false},
        {"version 6 reads the damage", state_edit(6, {"overscan"}), nullptr, true, true, false},
        {"version 7 reads everything", state_edit(7, {}), nullptr, true, true, true},
        {"version 9 reads like version 7", state_edit(9, {}), nullptr, true, true, true},
        {"version 2 requires the compression", state_edit(2, {"film_compression"}),
         "film_compression"},
        {"version 6 requires the damage", state_edit(6, {"film_damage"}), "film_damage"},
        {"version 7 requires the overscan", state_edit(7, {"overscan"}), "overscan"},
        {"every version requires the output", state_edit(0, {"output", "film_compression"}),
         "output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State target;
        // These values all differ from the document's 12, 9, 0.75 and 44, so each check below
        // tells a record that was read from one that was left alone.
        target.film_compression.impact.value = 80;
        target.film_damage.period = 2;
        target.overscan.exposure = -1.0f;
        target.grain_options.amount.value = 1;
        const morvanta::Error error = morvanta::record_from_json(c.text, "state", target);
        if (c.missing != nullptr) {
            EXPECT_EQ(error.code, ErrorCode::failed);
            EXPECT_EQ(error.message(), "JSON Parsing failed - provided NVP (" +
                                           std::string(c.missing) + ") not found");
            // The grain record stands in the document before the three version-dependent ones and
            // has no fault, yet its value of 44 must not reach the target when the read fails on
            // another record.
            EXPECT_FLOAT_EQ(target.grain_options.amount.value, 1);
            // The flags have no meaning for a failed read, so the checks below are skipped.
            continue;
        }
        ASSERT_EQ(error.code.value(), 0) << error.message();
        EXPECT_FLOAT_EQ(target.grain_options.amount.value, 44);
        // A record outside its version keeps the target's value: at version 1 the compression
        // stays at 80, from version 2 on it becomes 12.
        EXPECT_FLOAT_EQ(target.film_compression.impact.value, c.compression ? 12 : 80);
        EXPECT_EQ(target.film_damage.period, c.damage ? 9 : 2);
        EXPECT_FLOAT_EQ(target.overscan.exposure, c.overscan ? 0.75f : -1.0f);
    }
}

TEST(StateJson, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    const std::string good = written(State{});
    // Limits each edit to the record under "state" and starts again from the good text every time.
    const auto set = [&](const std::function<void(Json&)>& edit) {
        return edited(good, [&](Json& json) { edit(json["state"]); });
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message_part;
    };
    // A version is required both for the state itself and for the first record of a nested type,
    // and both give the same message. A switch takes only true or false, so a 1 is refused, and a
    // negative version fails the check for an unsigned number.
    const Case cases[] = {
        {"first input without its class version",
         set([](Json& s) { s["input"].erase("cereal_class_version"); }),
         "provided NVP (cereal_class_version) not found"},
        {"no state class version", set([](Json& s) { s.erase("cereal_class_version"); }),
         "provided NVP (cereal_class_version) not found"},
        {"number for the switch", set([](Json& s) { s["enabled"] = 1; }), "IsBool"},
        {"text for a record", set([](Json& s) { s["grain_options"] = "fine"; }), "IsObject"},
        {"state under another name", replaced(good, "\"state\"", "\"preset\""),
         "provided NVP (state) not found"},
        {"negative class version", set([](Json& s) { s["cereal_class_version"] = -7; }),
         "kUintFlag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State target;
        // Stands for the whole target: the faults lie in other members, so a changed ratio would
        // mean that part of the document was stored.
        target.vignette_options.ratio.value = 3;
        const morvanta::Error error = morvanta::record_from_json(c.text, "state", target);
        EXPECT_EQ(error.code, ErrorCode::failed);
        EXPECT_NE(error.message().find(c.message_part), std::string::npos) << error.message();
        EXPECT_FLOAT_EQ(target.vignette_options.ratio.value, 3);
    }
}

TEST(State, ClearProfilePathsEmptiesOnlyTheFolders) {
    State state;
    int n = 0;
    // The state has three profile references: in the film, the print medium and the input camera.
    // A reference added to the state belongs in this list and in the pairs below.
    for (morvanta::states::ProfileRef* ref :
         {&state.film.profile, &state.print_options.print_media.profile,
          &state.input.camera.profile}) {
        ++n;
        // The number gives each reference its own id and path, so copying one over another would
        // be noticed. The id hash is derived here as well.
        ref->set_profile("id-" + std::to_string(n), "\\LUTs\\x" + std::to_string(n) + ".mlut");
        ref->is_exist = true;
        ref->normalize = false;
        ref->cache_dir_path = "/home/u/cache";
        ref->storage_dir_path = "/home/u/container";
    }
    // A full copy taken before the call, so the kept members are compared with their real former
    // values and not with repeated literals.
    const State before = state;
    state.clear_profile_paths();
    const std::vector<
        std::pair<const morvanta::states::ProfileRef*, const morvanta::states::ProfileRef*>>
        pairs = {
            {&state.film.profile, &before.film.profile},
            {&state.print_options.print_media.profile, &before.print_options.print_media.profile},
            {&state.input.camera.profile, &before.input.camera.profile}};
    // Only the two folders, which hold absolute paths here, become empty. The id, its hash and the
    // local path stay, the latter with its backslashes unchanged, and the two flags keep the
    // values set above.
    for (const auto& [after, old] : pairs) {
        EXPECT_EQ(after->cache_dir_path, "");
        EXPECT_EQ(after->storage_dir_path, "");
        EXPECT_EQ(after->id, old->id);
        EXPECT_EQ(after->id_hash, old->id_hash);
        EXPECT_EQ(after->local_path, old->local_path);
        EXPECT_TRUE(after->is_exist);
        EXPECT_FALSE(after->normalize);
    }
}

} // namespace
