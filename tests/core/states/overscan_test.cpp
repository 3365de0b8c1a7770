/*
 * Checks the Overscan record: its JSON text, the origin of its default id, what a copy carries,
 * how older, broken and out-of-range documents are read, what equality ignores, and copying
 * between threads. The documents read here are made from kDefaultDocument by replaced(), so that
 * text is both the expected output and the raw material for edits. The installed film resource
 * source is state outside the records, so ScopedSource must set it before a record is built. The
 * reading tests prepare a target with telling values first, which then show what was read and what
 * was kept.
 */
#include "core/states/film_resource_source.h"
#include "core/states/overscan.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using morvanta::states::FilmResourceSource;
using morvanta::states::Overscan;

// The writer's output must match this to the last space. Some edits below also search for several
// lines at once, line breaks and indentation included, so a change of layout here breaks those
// patterns too.
constexpr const char* kDefaultDocument = R"({
    "overscan": {
        "cereal_class_version": 2,
        "enabled": false,
        "id": "film_gates_academy_super_35mm_137",
        "gate_shape_id": "film_gate_neat_normal",
        "scale": {
            "value": 0.0,
            "min": 0.0,
            "max": 100.0
        },
        "gate_defocus": {
            "value": 0.0,
            "min": 0.0,
            "max": 100.0
        },
        "exposure": 0.0,
        "static_gate": true,
        "perforation_mode": 0,
        "flip": false,
        "lens_zoom": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "offset_x": {
            "value": 0.0,
            "min": -100.0,
            "max": 100.0
        },
        "offset_y": {
            "value": 0.0,
            "min": -100.0,
            "max": 100.0
        },
        "film_orientation": 0
    }
})";

// Changes the first occurrence only, so a pattern must carry enough context to hit the intended
// member. A pattern that is not found fails the test and names itself, and the text comes back
// unedited.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and replace() at npos would throw std::out_of_range.
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Installs a gate source for one scope and puts the previous one back.
class ScopedSource {
public:
    // Keeps the pointer that the install call hands back. Only pointers are held, so the source
    // has to outlive this object; the tests declare theirs in an enclosing scope.
    explicit ScopedSource(const FilmResourceSource* source)
        : m_previous(morvanta::states::install_film_resource_source(source)) {}
    ~ScopedSource() { morvanta::states::install_film_resource_source(m_previous); }

private:
    const FilmResourceSource* m_previous;
};

// Differs from the literal default id, so a test can tell which of the two a record took.
std::optional<std::string> held_gate() {
    return "film_gates_from_the_repository";
}
std::optional<std::string> missing_gate() {
    return std::nullopt;
}

TEST(Overscan, WritesTheGoldenDocument) {
    // With no source installed, the id in the written text has to be the literal default.
    const ScopedSource none(nullptr);
    const auto text = morvanta::record_to_json(Overscan{}, "overscan");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

TEST(Overscan, TheDefaultGateComesFromTheRepositoryWhenItHoldsIt) {
    // Only the second callback, the one for the gate, is given; the first stays null.
    const FilmResourceSource held{nullptr, &held_gate};
    const FilmResourceSource missing{nullptr, &missing_gate};
    {
        const ScopedSource source(&held);
        const Overscan record;
        EXPECT_EQ(record.id, "film_gates_from_the_repository");
        // A copy starts from the literal defaults and takes the source's id by assignment.
        const Overscan copy = record;
        EXPECT_EQ(copy.id, "film_gates_from_the_repository");
    }
    {
        // A source that answers with nullopt and no source at all must both end at the literal id.
        const ScopedSource source(&missing);
        EXPECT_EQ(Overscan{}.id, "film_gates_academy_super_35mm_137");
    }
    {
        const ScopedSource source(nullptr);
        EXPECT_EQ(Overscan{}.id, "film_gates_academy_super_35mm_137");
    }
}

TEST(Overscan, CopiesEveryMemberButTheLock) {
    // The values set here differ from those in the default document, so a member that the copy
    // skips shows up as its default.
    Overscan source;
    source.include = false;
    source.enabled = true;
    source.id = "film_gates_super_8mm_133";
    source.gate_shape_id = "film_gate_empty";
    // The order is value, min, max, lo, hi. The last two are the ends of the mapped range and
    // never reach the JSON text, so only a direct check finds them lost.
    source.scale = {10, 0, 50, 1, 3};
    source.lens_zoom.value = 20;
    source.offset_y.value = -7;
    source.exposure = 1.5f;
    source.static_gate = false;
    source.perforation_mode = 2;
    source.film_orientation = 1;
    source.flip = true;
    Overscan target;
    target = source;
    EXPECT_FALSE(target.include);
    EXPECT_TRUE(target.enabled);
    EXPECT_EQ(target.id, source.id);
    EXPECT_EQ(target.gate_shape_id, source.gate_shape_id);
    EXPECT_EQ(target.scale.max, 50.0f);
    EXPECT_EQ(target.scale.hi, 3.0f);
    EXPECT_EQ(target.lens_zoom.value, 20.0f);
    EXPECT_EQ(target.offset_y.value, -7.0f);
    EXPECT_EQ(target.exposure, 1.5f);
    EXPECT_FALSE(target.static_gate);
    EXPECT_EQ(target.perforation_mode, 2);
    EXPECT_EQ(target.film_orientation, 1);
    EXPECT_TRUE(target.flip);

    // Copy construction is a separate path from the assignment above.
    const Overscan constructed(source);
    EXPECT_TRUE(constructed.flip);
    EXPECT_EQ(constructed.scale.hi, 3.0f);

    // Both sides are one object here. An assignment that took the lock of each side without
    // noticing that could wait for itself.
    target = target;
    EXPECT_EQ(target.id, source.id);
}

TEST(Overscan, VersionCases) {
    struct Case {
        const char* name;
        std::string document;
        bool ok;
        float lens_zoom;
        std::int32_t film_orientation;
    };
    // The lens zoom goes from 100 to 30 and the orientation from 0 to 1. The pattern runs on into
    // "offset_x" to tie it to the slider just before that member.
    const std::string v2 = replaced(
        replaced(kDefaultDocument,
                 "\"value\": 100.0,\n            \"min\": 0.0,\n            "
                 "\"max\": 100.0\n        },\n        \"offset_x\"",
                 "\"value\": 30.0,\n            \"min\": 0.0,\n            \"max\": 100.0\n"
                 "        },\n        \"offset_x\""),
        "\"film_orientation\": 0", "\"film_orientation\": 1");
    std::string v1 = replaced(v2, "\"cereal_class_version\": 2", "\"cereal_class_version\": 1");
    // Cuts the text at the comma before lens_zoom, which drops that slider, both offsets and
    // film_orientation, and then closes the two open objects again.
    v1 = v1.substr(0, v1.find(",\n        \"lens_zoom\"")) + "\n    }\n}";
    // The last two columns are the values expected in the target afterwards. In the failing row
    // the document holds a zoom of 30, yet 55 is expected: a read that fails at a later member
    // must not leave the earlier ones behind.
    const Case cases[] = {
        {"version 1 keeps the later members", v1, true, 55.0f, 0},
        {"version 2 reads them", v2, true, 30.0f, 1},
        {"a newer version reads like version 2",
         replaced(v2, "\"cereal_class_version\": 2", "\"cereal_class_version\": 4, \"warp\": []"),
         true, 30.0f, 1},
        {"version 2 without film_orientation",
         replaced(v2, "\"film_orientation\"", "\"orientation\""), false, 55.0f, 0},
    };
    for (const auto& c : cases) {
        Overscan target;
        // 55 is neither the default 100 nor the stored 30, so it can only mean that the member was
        // kept.
        target.lens_zoom.value = 55;
        const auto error = morvanta::record_from_json(c.document, "overscan", target);
        EXPECT_EQ(!error.code, c.ok) << c.name << ": " << error.message();
        EXPECT_EQ(target.lens_zoom.value, c.lens_zoom) << c.name;
        EXPECT_EQ(target.film_orientation, c.film_orientation) << c.name;
        if (c.ok) {
            EXPECT_EQ(target.lens_zoom.hi, 0.5f) << c.name; // not stored
        }
    }
}

TEST(Overscan, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // Each row spoils one key or value. A renamed key is reported by its missing name and a wrong
    // type by the type check, while -Infinity is not JSON and already fails in the parser.
    const Case cases[] = {
        {"no gate shape", replaced(good, "\"gate_shape_id\"", "\"shape\""),
         "JSON Parsing failed - provided NVP (gate_shape_id) not found"},
        {"no flip", replaced(good, "\"flip\"", "\"flipped\""), "provided NVP (flip) not found"},
        {"a number for the id", replaced(good, "\"film_gates_academy_super_35mm_137\"", "5"),
         "IsString"},
        {"a text for the exposure", replaced(good, "\"exposure\": 0.0", "\"exposure\": \"0\""),
         "IsNumber"},
        {"a float for the mode",
         replaced(good, "\"perforation_mode\": 0", "\"perforation_mode\": 0.5"), "kIntFlag"},
        {"infinite exposure", replaced(good, "\"exposure\": 0.0", "\"exposure\": -Infinity"),
         "JSON parse error"},
        {"a slider for a scalar", replaced(good, "\"static_gate\": true", "\"static_gate\": {}"),
         "IsBool"},
    };
    for (const auto& c : cases) {
        Overscan target;
        // In the text this member stands before flip and the other later ones, so a reader that
        // wrote straight into the target would have overwritten it by the time those rows fail.
        target.gate_shape_id = "untouched";
        const auto error = morvanta::record_from_json(c.document, "overscan", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.gate_shape_id, "untouched") << c.fault;
    }
}

TEST(Overscan, ModesAndSlidersAreBroughtIntoTheirRanges) {
    std::string document =
        replaced(kDefaultDocument, "\"perforation_mode\": 0", "\"perforation_mode\": 9");
    document = replaced(document, "\"film_orientation\": 0", "\"film_orientation\": -3");
    // The first slider with a value and min of 0 is scale, so this edit does not touch
    // gate_defocus.
    document = replaced(document, "\"value\": 0.0,\n            \"min\": 0.0",
                        "\"value\": 1e6,\n            \"min\": 0.0"); // scale
    Overscan target;
    ASSERT_FALSE(morvanta::record_from_json(document, "overscan", target).code);
    // 9 drops to the upper limit 2, -3 rises to 0, and a scale of 1e6 stops at the slider's max of
    // 100.
    EXPECT_EQ(target.perforation_mode, 2);
    EXPECT_EQ(target.film_orientation, 0);
    EXPECT_EQ(target.scale.value, 100.0f);
    EXPECT_FLOAT_EQ(target.scale.mapped(), 2.0f);
}

TEST(Overscan, Equality) {
    struct Case {
        const char* change;
        std::function<void(Overscan&)> apply;
        bool equal;
    };
    // The tolerance of the scale lies between 1e-6 and 1e-4, that of the exposure between 0.0009
    // and 0.002. The include and enabled flags and a slider's range do not count, only its value
    // does.
    const Case cases[] = {
        {"scale by 1e-6", [](Overscan& o) { o.scale.value = 10.000001f; }, true},
        {"scale by 1e-4", [](Overscan& o) { o.scale.value = 10.0001f; }, false},
        {"exposure by 0.0009", [](Overscan& o) { o.exposure = 0.0009f; }, true},
        {"exposure by 0.002", [](Overscan& o) { o.exposure = 0.002f; }, false},
        {"include and enabled",
         [](Overscan& o) {
             o.include = false;
             o.enabled = true;
         },
         true},
        {"a slider's range",
         [](Overscan& o) {
             o.gate_defocus.max = 50;
             o.gate_defocus.hi = 5;
         },
         true},
        {"gate", [](Overscan& o) { o.id = "film_gates_super_8mm_133"; }, false},
        {"shape", [](Overscan& o) { o.gate_shape_id = "film_gate_empty"; }, false},
        {"lens zoom", [](Overscan& o) { o.lens_zoom.value = 99; }, false},
        {"offset x", [](Overscan& o) { o.offset_x.value = 1; }, false},
        {"offset y", [](Overscan& o) { o.offset_y.value = 1; }, false},
        {"defocus", [](Overscan& o) { o.gate_defocus.value = 1; }, false},
        {"static gate", [](Overscan& o) { o.static_gate = false; }, false},
        {"perforation mode", [](Overscan& o) { o.perforation_mode = 1; }, false},
        {"orientation", [](Overscan& o) { o.film_orientation = 1; }, false},
        {"flip", [](Overscan& o) { o.flip = true; }, false},
    };
    for (const auto& c : cases) {
        Overscan base;
        base.scale.value = 10;
        // Starts as a copy, so the row's change is the only difference. Both directions are
        // compared because equality has to be symmetric.
        Overscan changed = base;
        c.apply(changed);
        EXPECT_EQ(base == changed, c.equal) << c.change;
        EXPECT_EQ(changed == base, c.equal) << c.change;
    }
}

// Two threads copy two records into each other while a third assigns each to itself: nothing
// may deadlock, and every copy is whole.
TEST(Overscan, ConcurrentCopiesInBothDirectionsNeitherDeadlockNorTear) {
    Overscan a;
    Overscan b;
    // Each id belongs to one mode, gate_a to 1 and gate_b to 2, so a copy that mixes two states
    // can be recognised.
    a.id = "gate_a";
    a.perforation_mode = 1;
    b.id = "gate_b";
    b.perforation_mode = 2;
    constexpr int kRounds = 20000;
    bool torn = false;
    // This thread and the next name the two records in opposite roles. If each locked its target
    // first, both could hold one lock and wait for the other.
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
            a = a;
            b = b;
            // The checks run on private copies, since a and b keep changing meanwhile.
            for (const Overscan& copy : {Overscan(a), Overscan(b)}) {
                // A copy with id gate_a and mode 2 gives true != false and counts as torn. Only
                // this thread writes the flag, and it is read after the join.
                torn = torn || (copy.id == "gate_a") != (copy.perforation_mode == 1);
            }
        }
    });
    forward.join();
    backward.join();
    others.join();
    EXPECT_FALSE(torn);
    // If each assignment is one whole step, the first to finish makes the records alike and no
    // later one can part them, whichever thread wins.
    EXPECT_EQ(a.id, b.id);
}

} // namespace
