/*
 * Checks the Print record and the records nested in it: their defaults, their JSON text, and how
 * documents of several versions, with faults or with unusual values, are read. kPrintDocument is
 * the expected output of a default record and also the base that print_document() and replaced()
 * alter. A typical test prepares a target that differs from the document, reads into it with
 * record_from_json, and compares text_of() before and after. That text covers only stored members,
 * so the include flags, the paper's opacity and the mapped ends of sliders are checked on the
 * record itself.
 */
#include "core/states/print.h"

#include "tests/core/states/json_edit.h"
#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using morvanta::states::MappedValue;
using morvanta::states::Print;
using morvanta::testing::edited;
using morvanta::testing::Json;
using morvanta::testing::replaced;

// A default Print as the archive writes it; the colour head's blending has no registered
// version and carries 0.
constexpr const char* kPrintDocument = R"({
    "print_options": {
        "cereal_class_version": 5,
        "enabled": true,
        "print_density": 4.0,
        "exposure": 0.0,
        "tonal_contrast": {
            "value": 0.0,
            "min": -50.0,
            "max": 50.0
        },
        "color_density": {
            "value": 0.0,
            "min": -100.0,
            "max": 100.0
        },
        "saturation": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "print_film_emulation": false,
        "print_model": 200,
        "color_head": {
            "cereal_class_version": 2,
            "enabled": false,
            "yellow": {
                "value": 0.0,
                "min": -50.0,
                "max": 50.0
            },
            "magenta": {
                "value": 0.0,
                "min": -50.0,
                "max": 50.0
            },
            "cyan": {
                "value": 0.0,
                "min": -50.0,
                "max": 50.0
            },
            "preserve_exposure": {
                "value": 100.0,
                "min": 0.0,
                "max": 100.0
            },
            "blending": {
                "cereal_class_version": 0,
                "mode": 0,
                "opacity": {
                    "value": 100.0,
                    "min": 0.0,
                    "max": 100.0
                }
            },
            "preserve_density": false,
            "colors_gang": false
        },
        "cineon_print_space": false,
        "print_media": {
            "cereal_class_version": 3,
            "enabled": true,
            "iso_index": 0.0,
            "compression_impact": {
                "value": 100.0,
                "min": 0.0,
                "max": 100.0
            },
            "compression_enabled": false,
            "profile": {
                "id": "",
                "is_exist": false,
                "normalize": true,
                "id_hash": 18446744073709551615,
                "local_path": "",
                "cache_dir_path": "",
                "storage_dir_path": "",
                "path_hash": 14695981039346656037,
                "cache_dir_hash": 14695981039346656037,
                "storage_dir_hash": 14695981039346656037
            },
            "compensate_paper": false
        },
        "toning": {
            "cereal_class_version": 2,
            "enabled": false,
            "shadows": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            },
            "midtones": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            },
            "highlights": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            }
        }
    }
})";

// A failed write gives its message as the text, so a comparison with a document fails and shows
// the reason.
std::string text_of(const Print& print) {
    const auto text = morvanta::record_to_json(print, "print_options");
    return text ? *text : "write failed: " + text.error().message();
}

// The edit receives the object under "print_options", not the root, so its keys are the member
// names of Print.
std::string print_document(const std::function<void(Json&)>& edit) {
    return edited(kPrintDocument, [&](Json& json) { edit(json["print_options"]); });
}

TEST(Print, Defaults) {
    const Print print;
    EXPECT_TRUE(print.include);
    EXPECT_TRUE(print.enabled);
    EXPECT_FALSE(print.cineon_print_space);
    EXPECT_EQ(print.print_density, 4.0f);
    EXPECT_EQ(print.exposure, 0.0f);
    EXPECT_FALSE(print.print_film_emulation);
    // Checked by name and by number, because the number is what the document stores; a renumbered
    // constant would change the meaning of stored prints.
    EXPECT_EQ(print.print_model, Print::kNormalPrintModel);
    EXPECT_EQ(print.print_model, 200);

    // The paper is a film profile without its built-in compression; the rest are its defaults.
    EXPECT_FALSE(print.print_media.compression_enabled);
    EXPECT_TRUE(print.print_media.include);
    EXPECT_TRUE(print.print_media.enabled);
    EXPECT_EQ(print.print_media.iso_index, 0.0f);
    EXPECT_TRUE(print.print_media.profile.id.empty());
    // FilmProfile on its own starts with compression on, so the value that is off above is set by
    // Print and not inherited from the nested type's default.
    EXPECT_TRUE(morvanta::states::FilmProfile{}.compression_enabled);

    EXPECT_TRUE(print.color_head.include);
    EXPECT_FALSE(print.color_head.enabled);
    EXPECT_EQ(print.color_head.blending.mode, 0);
    EXPECT_FALSE(print.color_head.preserve_density);
    EXPECT_FALSE(print.color_head.colors_gang);
    EXPECT_FALSE(print.toning.enabled);

    // The actual sliders are held by reference into print, which outlives the table. The expected
    // order is value, min, max, lo, hi. Two sliders may share a range and still map differently:
    // tonal_contrast and yellow both run from -50 to 50, but the first maps to ±0.5 and the second
    // to ±1.
    const struct {
        const char* name;
        const MappedValue& actual;
        MappedValue expected;
    } sliders[] = {
        {"tonal_contrast", print.tonal_contrast, {0, -50, 50, -0.5f, 0.5f}},
        {"color_density", print.color_density, {0, -100, 100, -1, 1}},
        {"saturation", print.saturation, {100, 0, 100, 0, 1}},
        {"yellow", print.color_head.yellow, {0, -50, 50, -1, 1}},
        {"magenta", print.color_head.magenta, {0, -50, 50, -1, 1}},
        {"cyan", print.color_head.cyan, {0, -50, 50, -1, 1}},
        {"preserve_exposure", print.color_head.preserve_exposure, {100, 0, 100, 0, 1}},
        {"blending opacity", print.color_head.blending.opacity, {100, 0, 100, 0, 1}},
        {"shadows", print.toning.shadows, {0, -100, 100, -0.8f, 0.8f}},
        {"midtones", print.toning.midtones, {0, -100, 100, -0.65f, 0.65f}},
        {"highlights", print.toning.highlights, {0, -100, 100, -0.8f, 0.8f}},
    };
    for (const auto& s : sliders) {
        EXPECT_EQ(s.actual.value, s.expected.value) << s.name;
        EXPECT_EQ(s.actual.min, s.expected.min) << s.name;
        EXPECT_EQ(s.actual.max, s.expected.max) << s.name;
        // The golden document has no lo or hi, so a wrong mapped end would pass the JSON
        // comparison and be caught only here.
        EXPECT_EQ(s.actual.lo, s.expected.lo) << s.name;
        EXPECT_EQ(s.actual.hi, s.expected.hi) << s.name;
    }
}

TEST(PrintJson, WritesTheGoldenDocument) {
    // The whole text is compared, so a change in member order, indentation or number format fails
    // as well as a wrong value.
    EXPECT_EQ(text_of(Print{}), kPrintDocument);
}

TEST(PrintJson, ReadsBackWhatItWroteAndKeepsWhatIsNeverStored) {
    // The members set here move away from their defaults, so one that the reader skips leaves a
    // visible difference in the second text.
    Print written;
    written.enabled = false;
    written.cineon_print_space = true;
    written.print_media.iso_index = 1.0f;
    written.print_media.compensate_paper = true;
    written.print_media.profile.set_profile("kodak:endura-glossy:paper", "");
    written.print_density = 3.5f;
    written.exposure = -1.25f;
    written.tonal_contrast.value = 20.0f;
    written.color_density.value = -30.0f;
    written.saturation.value = 70.0f;
    written.print_film_emulation = true;
    written.print_model = Print::kContrastPrintModel;
    written.color_head.enabled = true;
    written.color_head.yellow.value = 10.0f;
    written.color_head.magenta.value = -5.0f;
    written.color_head.cyan.value = 2.5f;
    written.color_head.preserve_exposure.value = 50.0f;
    // Gives mode 3 and an opacity of 40 in the range 0 to 100.
    written.color_head.blending = {3, {40.0f, 0.0f, 100.0f}};
    written.color_head.preserve_density = true;
    written.color_head.colors_gang = true;
    written.toning.enabled = true;
    written.toning.shadows.value = -60.0f;
    written.toning.midtones.value = 15.0f;
    written.toning.highlights.value = 90.0f;
    const std::string text = text_of(written);

    // These members have no place in the document. They get values other than the defaults, so the
    // checks below can tell keeping them from resetting them.
    Print read;
    read.include = false;
    read.color_head.include = false;
    read.print_media.include = false;
    read.print_media.opacity.value = 10.0f;
    read.toning.midtones.hi = 2.0f;
    const auto error = morvanta::record_from_json(text, "print_options", read);
    ASSERT_FALSE(error.code) << error.message();
    // Writing the read record again compares the stored members in one go.
    EXPECT_EQ(text_of(read), text);
    // A member that the writer left out would be missing from both texts, so two values are also
    // checked on the record.
    EXPECT_EQ(read.print_model, Print::kContrastPrintModel);
    EXPECT_EQ(read.color_head.blending.mode, 3);
    EXPECT_FALSE(read.include);
    EXPECT_FALSE(read.color_head.include);
    EXPECT_FALSE(read.print_media.include);
    EXPECT_EQ(read.print_media.opacity.value, 10.0f);
    // The midtones value came from the document while hi kept the 2.0 set before: reading a slider
    // replaces its stored numbers and not its mapping.
    EXPECT_EQ(read.toning.midtones.hi, 2.0f);

    // A default record survives the round trip too, the paper's compression staying off.
    Print fresh;
    // Both members are first set against the document, since an untouched default record would
    // pass the two checks without any reading.
    fresh.print_media.compression_enabled = true;
    fresh.print_model = Print::kContrastPrintModel;
    ASSERT_FALSE(morvanta::record_from_json(kPrintDocument, "print_options", fresh).code);
    EXPECT_FALSE(fresh.print_media.compression_enabled);
    EXPECT_EQ(fresh.print_model, Print::kNormalPrintModel);
}

// Each row stores one version of the default document into a target whose later members differ
// from the defaults; members the version lacks keep the target's values.
TEST(PrintJson, VersionCases) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        // Members added up to this version are read; 0 means the read must fail.
        std::uint32_t reads_up_to;
        // A part of the expected error text, used only by the rows that must fail.
        const char* message;
    };
    // Builds an edit that sets the version number and removes the named keys. The captures are by
    // value because the returned function is called after v and lacking are gone.
    auto version = [](std::uint32_t v, std::vector<std::string> lacking) {
        return [=](Json& print) {
            print["cereal_class_version"] = v;
            for (const auto& key : lacking) {
                print.erase(key);
            }
        };
    };
    // Version 2 brings cineon_print_space, version 3 print_media and version 4 toning, while
    // version 0 reads like version 1. A member is required from its version onwards, so removing
    // it there is an error. The last rows show that nested records follow the same rule with
    // version numbers of their own.
    const Case cases[] = {
        {"version 0", version(0, {"cineon_print_space", "print_media", "toning"}), 1, ""},
        {"version 1", version(1, {"cineon_print_space", "print_media", "toning"}), 1, ""},
        {"version 2", version(2, {"print_media", "toning"}), 2, ""},
        {"version 3", version(3, {"toning"}), 3, ""},
        {"version 4", version(4, {}), 4, ""},
        {"version 5", version(5, {}), 5, ""},
        {"a newer version reads like version 5",
         [](Json& print) {
             // A version above the known ones is accepted, and a key that the reader does not know
             // must not disturb it.
             print["cereal_class_version"] = 6;
             print["future"] = true;
         },
         5, ""},
        {"version 2 needs cineon_print_space", version(2, {"cineon_print_space"}), 0,
         "NVP (cineon_print_space) not found"},
        {"version 3 needs print_media", version(3, {"print_media"}), 0,
         "NVP (print_media) not found"},
        {"version 4 needs toning", version(4, {"toning"}), 0, "NVP (toning) not found"},
        {"version 5 needs toning", version(5, {"toning"}), 0,
         "JSON Parsing failed - provided NVP (toning) not found"},
        {"version 1 still needs the colour head", version(1, {"color_head"}), 0,
         "NVP (color_head) not found"},
        {"a paper of film profile version 1 lacks compensate_paper",
         [](Json& print) {
             // Only the paper's own version is lowered; the print around it stays at version 5 and
             // still has its other members read.
             print["print_media"]["cereal_class_version"] = 1;
             print["print_media"].erase("compensate_paper");
         },
         5, ""},
        {"the colour head needs colors_gang",
         [](Json& print) { print["color_head"].erase("colors_gang"); }, 0,
         "NVP (colors_gang) not found"},
        {"the blending needs its class version",
         [](Json& print) { print["color_head"]["blending"].erase("cereal_class_version"); }, 0,
         "NVP (cereal_class_version) not found"},
        {"the toning needs highlights", [](Json& print) { print["toning"].erase("highlights"); }, 0,
         "NVP (highlights) not found"},
    };
    for (const auto& c : cases) {
        Print target;
        // The four values set here differ from the default document, so for each of them a change
        // means read and no change means kept.
        target.enabled = false;
        target.cineon_print_space = true;
        target.print_media.profile.id = "kept paper";
        target.toning.enabled = true;
        const std::string before = text_of(target);
        const auto error =
            morvanta::record_from_json(print_document(c.edit), "print_options", target);
        // A failing row must report code 400 and leave the stored members as they were, including
        // those that stand before the missing one in the document.
        if (c.reads_up_to == 0) {
            EXPECT_EQ(error.code.value(), 400) << c.name;
            EXPECT_NE(error.message().find(c.message), std::string::npos)
                << c.name << ": " << error.message();
            EXPECT_EQ(text_of(target), before) << c.name;
            continue;
        }
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_TRUE(target.enabled) << c.name;
        // For version 3 the limit is 3: cineon_print_space becomes false and the paper id empty,
        // both from the document, while toning keeps the target's true. For version 1 all three
        // keep the target's values.
        EXPECT_EQ(target.cineon_print_space, c.reads_up_to < 2) << c.name;
        EXPECT_EQ(target.print_media.profile.id, c.reads_up_to < 3 ? "kept paper" : "") << c.name;
        EXPECT_EQ(target.toning.enabled, c.reads_up_to < 4) << c.name;
    }
}

TEST(PrintJson, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message;
    };
    const std::string good = kPrintDocument;
    auto set = [](std::function<void(Json&)> edit) { return print_document(edit); };
    // Wrong types are set in the parsed document. NaN and 1e400 are put into the text instead, as
    // neither is a usable JSON number. 1e400 is too large even for a double and fails in the
    // parser, while -1e39 fits a double and is refused only when it has to become a float, whose
    // limit is about 3.4e38.
    const Case cases[] = {
        {"fractional print model", set([](Json& p) { p["print_model"] = 200.5; }), "kIntFlag"},
        {"text for the density", set([](Json& p) { p["print_density"] = "4"; }), "IsNumber"},
        {"number for a flag", set([](Json& p) { p["cineon_print_space"] = 1; }), "IsBool"},
        {"NaN exposure", replaced(good, "\"exposure\": 0.0", "\"exposure\": NaN"),
         "JSON parse error"},
        {"exposure beyond a double", replaced(good, "\"exposure\": 0.0", "\"exposure\": 1e400"),
         "JSON parse error"},
        {"density beyond a float", set([](Json& p) { p["print_density"] = -1e39; }),
         "out of the range of a float"},
        {"text for the paper's push", set([](Json& p) { p["print_media"]["iso_index"] = "0"; }),
         "IsNumber"},
        {"number for the toning", set([](Json& p) { p["toning"] = 1; }), "IsObject"},
    };
    for (const auto& c : cases) {
        Print target;
        // Marks two nested records, so the text comparison below also notices a partial write
        // inside the paper or the colour head.
        target.print_media.profile.id = "untouched";
        target.color_head.blending.mode = 2;
        const std::string before = text_of(target);
        const auto error = morvanta::record_from_json(c.document, "print_options", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(text_of(target), before) << c.fault;
    }
}

// Any stored print model reads as it is: all but the contrast model print with the normal tables.
TEST(PrintJson, EveryPrintModelAndEveryBlendingModeRead) {
    // The reader must hand the number back as it is, without clamping it or swapping it for a
    // known model, so 0 and 150 are tried beside the two named constants.
    for (const std::int32_t model :
         {Print::kContrastPrintModel, Print::kNormalPrintModel, 0, 150}) {
        Print print;
        const auto error = morvanta::record_from_json(
            print_document([&](Json& p) { p["print_model"] = model; }), "print_options", print);
        EXPECT_FALSE(error.code) << model << ": " << error.message();
        EXPECT_EQ(print.print_model, model);
    }
    // 0 to 8 are the modes the reader knows. Mode 0 is also the default, so it is the other eight
    // that prove the number was taken from the document.
    for (std::int32_t mode = 0; mode <= 8; ++mode) {
        Print print;
        const auto error = morvanta::record_from_json(
            print_document([&](Json& p) { p["color_head"]["blending"]["mode"] = mode; }),
            "print_options", print);
        EXPECT_FALSE(error.code) << mode << ": " << error.message();
        EXPECT_EQ(print.color_head.blending.mode, mode);
    }
}

// A blending mode no table knows loses only itself: it reads as Normal, the log names it, and the
// rest of the document is read.
TEST(PrintJson, AnUnknownBlendingModeFallsBackToNormalAndIsLogged) {
    // The nearest numbers outside the known modes, one above 8 and one below 0.
    for (const std::int32_t mode : {9, -1}) {
        // Made anew in each round and before the read, so the lines counted below belong to this
        // one document.
        morvanta::testing::LogLines log;
        Print print;
        const auto error = morvanta::record_from_json(print_document([&](Json& p) {
                                                          p["color_head"]["blending"]["mode"] =
                                                              mode;
                                                          // Differs from the default 4.0. Since a failed read
                                                          // leaves the target alone, finding 2.5 afterwards
                                                          // shows that the document was accepted despite its
                                                          // mode.
                                                          p["print_density"] = 2.5;
                                                      }),
                                                      "print_options", print);
        ASSERT_FALSE(error.code) << mode << ": " << error.message();
        EXPECT_EQ(print.color_head.blending.mode, 0) << mode;
        EXPECT_EQ(print.print_density, 2.5f) << mode;
        const auto lines = log.lines();
        // Exactly one line is expected, and the test has to stop otherwise because lines[0] is
        // used next.
        ASSERT_EQ(lines.size(), 1u) << mode;
        // The line must give the full dotted path from the print down to the mode, as well as the
        // rejected number, so that the value can be found in the document.
        EXPECT_NE(lines[0].find("\"color_head.blending.mode\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(std::to_string(mode)), std::string::npos) << lines[0];
    }
}

} // namespace
