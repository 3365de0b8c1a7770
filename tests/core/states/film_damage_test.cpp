/*
 * Exercises the film damage record, a set of sliders and flags with a list of patch kinds. A new
 * record asks the installed source for its kinds, a copy takes them from the other record, and
 * reading JSON lays the stored members over the kinds already at the same positions. The installed
 * source is shared by the whole program, so the fixture puts one in place before each test and
 * restores the earlier one afterwards. Helpers build kinds and records and edit a golden document;
 * the last test runs copies, assignments and comparisons from several threads.
 */
#include "core/states/film_damage.h"
#include "core/states/film_resource_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvanta::states::FilmDamage;
using morvanta::states::FilmResourceSource;
using morvanta::states::PatchState;

// Three kinds told apart by the members a document does not carry, as the repository's are.
std::vector<PatchState> three_kinds() {
    PatchState dust;
    dust.name = "Dust";
    dust.id = "dust";
    PatchState hairs = dust;
    hairs.name = "Hairs";
    hairs.id = "hairs";
    PatchState scratches = dust;
    scratches.name = "Scratches";
    scratches.id = "scratches";
    scratches.amount.value = 2;
    scratches.size_balance.value = 25;
    scratches.scale.value = 20;
    // The document stores none of these last three members. They show later whether a kind's
    // unstored members came from Scratches or from Dust, which has 2, true and true.
    scratches.scale.hi = 1;
    scratches.warp = false;
    scratches.rotate = false;
    return {dust, hairs, scratches};
}

// Runs of counted_kinds so far. Records constructed under kSource raise it in other tests too, so
// a test that counts must set it to zero first.
std::atomic<int> g_source_calls{0};

std::vector<PatchState> counted_kinds() {
    ++g_source_calls;
    return three_kinds();
}

const FilmResourceSource kSource{&counted_kinds, nullptr};

std::vector<PatchState> no_kinds() {
    return {};
}

// Its function exists but returns an empty list, so a record built under it has no kinds. A null
// function is different: the record then falls back to the three default kinds.
const FilmResourceSource kNoKinds{&no_kinds, nullptr};
// A source of the gate alone.
const FilmResourceSource kNoSourceOfKinds{nullptr, nullptr};

// Every test here sees the three kinds; the source in place before is put back afterwards.
class FilmDamageTest : public ::testing::Test {
protected:
    // Installing hands back the source it replaces; null is a valid one and means that nothing was
    // installed.
    void SetUp() override { m_previous = morvanta::states::install_film_resource_source(&kSource); }
    // Runs even when the test body stopped at a failed ASSERT or installed another source itself,
    // so no source leaks into the next test.
    void TearDown() override { morvanta::states::install_film_resource_source(m_previous); }

private:
    const FilmResourceSource* m_previous = nullptr;
};

// Compared as exact text. The list carries the kinds' class version once, in its first element,
// because cereal writes a type's version when the type first appears in an archive; the record has
// its own, 3. Warp, rotate, extent and scale.hi are not stored, nor is include.
constexpr const char* kDefaultDocument = R"({
    "film_damage": {
        "cereal_class_version": 3,
        "enabled": false,
        "opacity": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "chromaticity": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "total_amount": {
            "value": 0.0,
            "min": -50.0,
            "max": 50.0
        },
        "period": 1,
        "length": 120,
        "period_jitter": true,
        "damage_types": [
            {
                "cereal_class_version": 2,
                "enabled": true,
                "id": "dust",
                "name": "Dust",
                "amount": {
                    "value": 4.0,
                    "min": 0.0,
                    "max": 128.0
                },
                "opacity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "scale": {
                    "value": 50.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "size_balance": {
                    "value": 50.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "negative_balance": {
                    "value": 0.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "chromaticity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                }
            },
            {
                "enabled": true,
                "id": "hairs",
                "name": "Hairs",
                "amount": {
                    "value": 4.0,
                    "min": 0.0,
                    "max": 128.0
                },
                "opacity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "scale": {
                    "value": 50.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "size_balance": {
                    "value": 50.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "negative_balance": {
                    "value": 0.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "chromaticity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                }
            },
            {
                "enabled": true,
                "id": "scratches",
                "name": "Scratches",
                "amount": {
                    "value": 2.0,
                    "min": 0.0,
                    "max": 128.0
                },
                "opacity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "scale": {
                    "value": 20.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "size_balance": {
                    "value": 25.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "negative_balance": {
                    "value": 0.0,
                    "min": 0.0,
                    "max": 100.0
                },
                "chromaticity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                }
            }
        ],
        "amount_jitter": true,
        "freeze": false
    }
})";

// Changes the first match alone, so an edit of "amount" reaches Dust's and not the later kinds'.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value; the
// condition after it keeps replace from throwing on npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> ids_of(const FilmDamage& damage) {
    std::vector<std::string> ids;
    for (const auto& kind : damage.damage_types()) {
        ids.push_back(kind.id);
    }
    return ids;
}

// Looks the id up among the three kinds; an unknown one such as lint gives a default PatchState
// with just the id set.
PatchState kind(const std::string& id) {
    for (const auto& k : three_kinds()) {
        if (k.id == id) {
            return k;
        }
    }
    PatchState other;
    other.id = id;
    return other;
}

// A record holding exactly these kinds, in this order.
FilmDamage with_kinds(const std::vector<std::string>& ids) {
    // The constructor would fill the record from the installed source, so an empty one is put in
    // for that moment and the earlier one restored at once; records the test builds later get
    // their three kinds again.
    const auto* previous = morvanta::states::install_film_resource_source(&kNoKinds);
    FilmDamage damage;
    morvanta::states::install_film_resource_source(previous);
    for (const auto& id : ids) {
        damage.set_damage_type(kind(id));
    }
    return damage;
}

TEST_F(FilmDamageTest, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(FilmDamage{}, "film_damage");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

TEST_F(FilmDamageTest, ConstructionTakesTheKindsOfTheRepositoryAndCopiesDoNot) {
    g_source_calls = 0;
    const FilmDamage damage;
    EXPECT_EQ(g_source_calls, 1);
    EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
    EXPECT_FALSE(damage.damage_types()[2].warp);

    // Copying must not ask the source again: the count stays at 1, and scale.hi, which the
    // document does not store, comes across too.
    const FilmDamage copy = damage;
    EXPECT_EQ(g_source_calls, 1);
    EXPECT_EQ(ids_of(copy), ids_of(damage));
    EXPECT_EQ(copy.damage_types()[2].scale.hi, 1.0f);

    // The source is looked up at construction, so a swap takes effect on the next record; TearDown
    // undoes it.
    morvanta::states::install_film_resource_source(&kNoKinds);
    EXPECT_EQ(FilmDamage{}.damage_type_count(), 0u);
}

// With nothing installed a record holds the program's own kinds, as the repository defines them.
TEST_F(FilmDamageTest, WithoutASourceTheRecordHoldsThePlainDefaultKinds) {
    for (const FilmResourceSource* source :
         {static_cast<const FilmResourceSource*>(nullptr), &kNoSourceOfKinds}) {
        morvanta::states::install_film_resource_source(source);
        const FilmDamage damage;
        EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
        ASSERT_EQ(damage.damage_type_count(), 3u);
        EXPECT_TRUE(damage.damage_types()[0].rotate);
        EXPECT_FALSE(damage.damage_types()[2].rotate);
        EXPECT_FALSE(damage.damage_types()[2].warp);
        EXPECT_EQ(damage.damage_types()[2].scale.hi, 1.0f);
    }
}

// Version gates and the optional period_jitter; the target starts from non-default flags so a
// member that is not read shows.
TEST_F(FilmDamageTest, VersionCases) {
    struct Case {
        const char* name;
        std::string document;
        bool ok;
        bool amount_jitter;
        bool freeze;
        bool period_jitter;
    };
    const std::string v3 = kDefaultDocument; // amount_jitter true, freeze false, period_jitter true
    // Hits the record's version and not the kinds', which is 2.
    auto version = [&](const std::string& text, const char* number) {
        return replaced(text, "\"cereal_class_version\": 3",
                        std::string("\"cereal_class_version\": ") + number);
    };
    // The members amount_jitter and freeze close the object, so each is cut with the comma before
    // it; period_jitter stands in the middle and takes the one after it. Either way the text stays
    // valid JSON.
    const std::string no_jitters = replaced(replaced(replaced(v3, "\"period_jitter\": true,", ""),
                                                     ",\n        \"amount_jitter\": true", ""),
                                            ",\n        \"freeze\": false", "");
    // Version 2 brings in amount_jitter and version 3 freeze, and where the version calls for them
    // they are required. There is no such gate for period_jitter: when it is absent or not a
    // boolean it ends false and the read still succeeds. The two failing rows expect the starting
    // values, although their documents hold a true period_jitter.
    const Case cases[] = {
        {"version 1 without the later members", version(no_jitters, "1"), true, false, true, false},
        {"version 2 reads amount_jitter, not freeze", version(v3, "2"), true, true, true, true},
        {"version 3 reads both", v3, true, true, false, true},
        {"a newer version reads like version 3", version(v3, "7"), true, true, false, true},
        {"an unreadable period_jitter is off",
         replaced(v3, "\"period_jitter\": true", "\"period_jitter\": \"yes\""), true, true, false,
         false},
        {"version 2 without amount_jitter",
         version(replaced(v3, "\"amount_jitter\"", "\"amount_jitter_old\""), "2"), false, false,
         true, false},
        {"version 3 without freeze", replaced(v3, "\"freeze\"", "\"frozen\""), false, false, true,
         false},
    };
    for (const auto& c : cases) {
        FilmDamage target;
        // The opposite of the golden document in all three, so each flag shows whether it was
        // read: under version 2, freeze stays true while the document says false.
        target.amount_jitter = false;
        target.freeze = true;
        target.period_jitter = false;
        const auto error = morvanta::record_from_json(c.document, "film_damage", target);
        EXPECT_EQ(!error.code, c.ok) << c.name << ": " << error.message();
        EXPECT_EQ(target.amount_jitter, c.amount_jitter) << c.name;
        EXPECT_EQ(target.freeze, c.freeze) << c.name;
        EXPECT_EQ(target.period_jitter, c.period_jitter) << c.name;
    }
}

TEST_F(FilmDamageTest, KindsAreReadByPositionAndKeepTheUnstoredMembersOfThatPosition) {
    struct Case {
        const char* name;
        std::vector<std::string> written;
    };
    // The target starts with three kinds, so the list also has to shrink to one and grow to four.
    const Case cases[] = {
        {"another order", {"scratches", "dust", "hairs"}},
        {"fewer kinds", {"hairs"}},
        {"more kinds", {"dust", "hairs", "scratches", "lint"}},
    };
    for (const auto& c : cases) {
        const auto text = morvanta::record_to_json(with_kinds(c.written), "film_damage");
        ASSERT_TRUE(text.has_value());
        FilmDamage target;
        ASSERT_FALSE(morvanta::record_from_json(*text, "film_damage", target).code) << c.name;
        EXPECT_EQ(ids_of(target), c.written) << c.name;
    }

    const auto text =
        morvanta::record_to_json(with_kinds({"scratches", "dust", "hairs", "lint"}), "film_damage");
    // Before the read the target holds dust, hairs and scratches at 0 to 2, and the document lays
    // scratches, dust, hairs and lint over them.
    FilmDamage target;
    ASSERT_FALSE(morvanta::record_from_json(*text, "film_damage", target).code);
    const auto& kinds = target.damage_types();
    // Stored values follow the document...
    EXPECT_EQ(kinds[0].amount.value, 2.0f);
    EXPECT_EQ(kinds[0].scale.value, 20.0f);
    // ...the others the position: Dust's at 0, Scratches' at 2, the constructor's at 3.
    EXPECT_TRUE(kinds[0].warp);
    EXPECT_TRUE(kinds[0].rotate);
    EXPECT_EQ(kinds[0].scale.hi, 2.0f);
    // This entry is called hairs now, yet it keeps the false flags of the Scratches it was read
    // over.
    EXPECT_FALSE(kinds[2].warp);
    EXPECT_FALSE(kinds[2].rotate);
    EXPECT_EQ(kinds[2].scale.hi, 1.0f);
    EXPECT_TRUE(kinds[3].warp);
    EXPECT_EQ(kinds[3].extent, 3840);
}

TEST_F(FilmDamageTest, MoreKindsThanTheBoundAreRefused) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < FilmDamage::kMaxKinds; ++i) {
        ids.push_back("kind" + std::to_string(i));
    }
    FilmDamage target;
    auto text = morvanta::record_to_json(with_kinds(ids), "film_damage");
    ASSERT_TRUE(text.has_value());
    ASSERT_FALSE(morvanta::record_from_json(*text, "film_damage", target).code);
    EXPECT_EQ(target.damage_type_count(), FilmDamage::kMaxKinds);

    // The sixty-fifth kind. Building and writing such a record works; the bound is enforced when
    // reading.
    ids.push_back("one more");
    text = morvanta::record_to_json(with_kinds(ids), "film_damage");
    // Back to three kinds, so that the count below cannot be the 64 of the read before.
    target = FilmDamage{};
    const auto error = morvanta::record_from_json(*text, "film_damage", target);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_NE(error.message().find("\"damage_types\" holds 65 elements, more than 64"),
              std::string::npos)
        << error.message();
    EXPECT_EQ(target.damage_type_count(), 3u);
}

TEST_F(FilmDamageTest, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // The expected text tells which stage refused the document: cereal reports missing names,
    // RapidJSON's checks report wrong types, and the parser reports malformed text. The row with a
    // number moves the array to an unused key x, so its text stays well formed and fails on the
    // type. 4294967296 is 2 to the 32nd, one past the largest unsigned 32-bit value.
    const Case cases[] = {
        {"no damage types", replaced(good, "\"damage_types\"", "\"kinds\""),
         "JSON Parsing failed - provided NVP (damage_types) not found"},
        {"no total amount", replaced(good, "\"total_amount\"", "\"total\""),
         "provided NVP (total_amount) not found"},
        {"a kind without its amount", replaced(good, "\"amount\"", "\"amounts\""),
         "provided NVP (amount) not found"},
        {"a kind without its name", replaced(good, "\"name\": \"Hairs\"", "\"nom\": \"Hairs\""),
         "provided NVP (name) not found"},
        {"kinds without their class version", replaced(good, "\"cereal_class_version\": 2,", ""),
         "provided NVP (cereal_class_version) not found"},
        {"an object for the kinds",
         replaced(good, "\"damage_types\": [", "\"damage_types\": {\"a\": ["), "JSON parse error"},
        {"a number for the kinds",
         replaced(good, "\"damage_types\": [", "\"damage_types\": 3, \"x\": ["), "IsObject"},
        {"a float for the period", replaced(good, "\"period\": 1", "\"period\": 1.5"), "kIntFlag"},
        {"a period beyond 32 bits", replaced(good, "\"period\": 1", "\"period\": 4294967296"),
         "kIntFlag"},
        {"a number for an id", replaced(good, "\"id\": \"hairs\"", "\"id\": 7"), "IsString"},
        {"NaN", replaced(good, "\"value\": 2.0", "\"value\": NaN"), "JSON parse error"},
    };
    for (const auto& c : cases) {
        FilmDamage target;
        // This and the marker's amount are values a read would overwrite: the document has a
        // length of 120 and an amount of 4 for hairs.
        target.length = 7;
        PatchState marker;
        marker.id = "hairs";
        marker.amount.value = 99;
        // Hairs is already at index 1, so this replaces it in place instead of adding a fourth
        // kind, which is why index 1 is checked below.
        target.set_damage_type(marker);
        const auto error = morvanta::record_from_json(c.document, "film_damage", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.length, 7) << c.fault;
        EXPECT_EQ(target.damage_types()[1].amount.value, 99.0f) << c.fault;
    }
}

TEST_F(FilmDamageTest, AmountsThatCountPatchesAreBroughtIntoRange) {
    std::string document = replaced(kDefaultDocument, "\"value\": 4.0", "\"value\": 1e9");
    // The line with -50.0 ties the edit to the total amount, since other sliders also have a value
    // of 0.0.
    document = replaced(document, "\"value\": 0.0,\n            \"min\": -50.0",
                        "\"value\": -500.0,\n            \"min\": -50.0");
    FilmDamage target;
    ASSERT_FALSE(morvanta::record_from_json(document, "film_damage", target).code);
    EXPECT_EQ(target.damage_types()[0].amount.value, 128.0f);
    EXPECT_EQ(target.total_amount.value, -50.0f);
    EXPECT_FLOAT_EQ(target.total_amount.mapped(), 0.5f);
}

// The patch count is the raw amount, so a document that widens the slider's own range must not
// widen the count with it.
TEST_F(FilmDamageTest, AnAmountStaysWithinTheSliderRangeWhateverRangeTheDocumentGives) {
    // Under the document's own range 1e9 would be allowed, so the 128 below has to come from the
    // slider's fixed range. Hairs, not edited, keeps its 4.
    const std::string document = replaced(kDefaultDocument,
                                          "\"value\": 4.0,\n                    \"min\": 0.0,\n"
                                          "                    \"max\": 128.0",
                                          "\"value\": 1e9,\n                    \"min\": -1e9,\n"
                                          "                    \"max\": 1e9");
    FilmDamage target;
    ASSERT_FALSE(morvanta::record_from_json(document, "film_damage", target).code);
    const PatchState& dust = target.damage_types()[0];
    EXPECT_EQ(dust.amount.value, 128.0f);
    EXPECT_EQ(target.damage_types()[1].amount.value, 4.0f);
}

TEST_F(FilmDamageTest, EqualityMatchesKindsByIdFromTheLeft) {
    struct Case {
        const char* change;
        std::function<void(FilmDamage&)> apply;
        // The two directions can differ because each kind on the left needs a match on the right,
        // while extra kinds on the right are ignored. Without scratches, default == changed fails
        // for want of a match, and changed == default holds.
        bool left_equal;  // default == changed
        bool right_equal; // changed == default
    };
    // The first two rows show what takes no part in the comparison: include, enabled,
    // amount_jitter and freeze of the record, and a kind's name, enabled and warp.
    const Case cases[] = {
        {"include, enabled, amount_jitter, freeze",
         [](FilmDamage& d) {
             d.include = false;
             d.enabled = true;
             d.amount_jitter = false;
             d.freeze = true;
         },
         true, true},
        {"a kind's name and switch",
         [](FilmDamage& d) {
             auto dust = kind("dust");
             dust.name = "Fluff";
             dust.enabled = false;
             dust.warp = false;
             d.set_damage_type(dust);
         },
         true, true},
        {"the kinds in another order",
         [](FilmDamage& d) {
             d = with_kinds({"scratches", "dust", "hairs"});
         },
         true, true},
        {"no scratches",
         [](FilmDamage& d) {
             d = with_kinds({"dust", "hairs"});
         },
         false, true},
        {"an extra kind", [](FilmDamage& d) { d.set_damage_type(kind("lint")); }, true, false},
        {"a kind's amount",
         [](FilmDamage& d) {
             auto hairs = kind("hairs");
             hairs.amount.value = 10;
             d.set_damage_type(hairs);
         },
         false, false},
        {"a kind's scale within its tolerance",
         [](FilmDamage& d) {
             auto dust = kind("dust");
             dust.scale.value += 0.009f; // tolerance 2 / 100 / 2
             d.set_damage_type(dust);
         },
         true, true},
        {"period", [](FilmDamage& d) { d.period = 2; }, false, false},
        {"length", [](FilmDamage& d) { d.length = 121; }, false, false},
        {"period_jitter", [](FilmDamage& d) { d.period_jitter = false; }, false, false},
        {"opacity", [](FilmDamage& d) { d.opacity.value = 99; }, false, false},
        {"total amount", [](FilmDamage& d) { d.total_amount.value = 1; }, false, false},
    };
    for (const auto& c : cases) {
        const FilmDamage base;
        FilmDamage changed;
        c.apply(changed);
        EXPECT_EQ(base == changed, c.left_equal) << c.change;
        EXPECT_EQ(changed == base, c.right_equal) << c.change;
    }
    const FilmDamage same;
    EXPECT_TRUE(same == same);
}

// Two threads copy two records into each other while a third assigns each to itself and
// compares them: nothing may deadlock, and every copy is whole.
TEST_F(FilmDamageTest, ConcurrentCopiesInBothDirectionsNeitherDeadlockNorTear) {
    FilmDamage a;
    FilmDamage b;
    // Length and number of kinds go in pairs: 1 with three kinds, 2 with four. A copy that mixed
    // two records would show as, say, length 1 with four kinds.
    a.length = 1;
    b.length = 2;
    PatchState extra;
    extra.id = "lint";
    b.set_damage_type(extra);
    constexpr int kRounds = 20000;
    std::atomic<bool> torn{false};
    auto check = [&](const FilmDamage& d) {
        const std::size_t count = d.damage_type_count();
        if ((d.length == 1 && count != 3) || (d.length == 2 && count != 4)) {
            torn = true;
        }
    };
    std::thread forward([&] {
        for (int i = 0; i < kRounds; ++i) {
            a = b;
        }
    });
    std::thread backward([&] {
        for (int i = 0; i < kRounds; ++i) {
            b = a;
        }
    });
    std::thread others([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Self-assignment has to cope with source and target being one object while the other
            // threads keep both records busy.
            a = a;
            b = b;
            (void)(a == b);
            (void)(b == a);
            // The check runs on local copies; a and b are being assigned by other threads, and
            // reading their length directly would race.
            const FilmDamage copy_a = a;
            const FilmDamage copy_b = b;
            check(copy_a);
            check(copy_b);
        }
    });
    // The threads use this test's locals by reference, so they must end before it does.
    forward.join();
    backward.join();
    others.join();
    EXPECT_FALSE(torn);
    // Whichever assignment between a and b ran last made them equal, so the counts agree, though
    // whether both are 3 or both 4 depends on timing.
    EXPECT_EQ(a.damage_type_count(), b.damage_type_count());
}

} // namespace
