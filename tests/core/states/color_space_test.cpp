/*
 * Checks a color space's defaults and its JSON form, in which it has no object of its own but puts
 * its keys among those of the record that holds it. Owner stands in for such a record. The JSON
 * tests share one golden document: one test writes it, the others read edited copies. Reading
 * fills an existing target, so what the document leaves out keeps the value the target had, and a
 * refused document leaves the target's id at its default.
 */
#include "core/states/color_space.h"

#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::ColorSpace;

// An owner in the shape of the input record: the space's keys sit among its own.
struct Owner {
    int before = 1;
    ColorSpace space;
    int after = 2;

    // The space goes in through its own serialize_members instead of as a named value, so no
    // nested object is opened and its keys land between the owner's.
    template <class Archive>
    void serialize(Archive& ar) {
        ar(CEREAL_NVP(before));
        space.serialize_members(ar);
        ar(CEREAL_NVP(after));
    }
};

TEST(ColorSpace, DefaultIsTheIdentityRec709) {
    // The processing engine's default input is that same space.
    const ColorSpace input = morvanta::states::make_default_stream_input_desc();
    EXPECT_EQ(input.type, MVNT_ColorSpace);
    EXPECT_EQ(input.id, "rec_709_g22");
    EXPECT_EQ(input.name, "Rec.709");
    EXPECT_EQ(input.transform_func.is_identity, 1u);
    EXPECT_EQ(input.transform_lut.is_identity, 1u);

    const ColorSpace space;
    EXPECT_EQ(space.type, MVNT_ColorSpace);
    EXPECT_EQ(space.expandable, 0u);
    EXPECT_EQ(space.id, "rec_709_g22");
    EXPECT_EQ(space.name, "Rec.709");
    EXPECT_EQ(space.transform_func.is_identity, 1u);
    // A tolerance of zero asks for exact identity matrices, not near ones.
    EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_forward_matrix,
                                   arma::fmat44(arma::fill::eye), "absdiff", 0.0f));
    EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_inverse_matrix,
                                   arma::fmat44(arma::fill::eye), "absdiff", 0.0f));
    EXPECT_EQ(space.transform_func.cs_params.gamma.enabled, 0u);
    EXPECT_EQ(space.transform_func.cs_params.log.enabled, 0u);
    EXPECT_EQ(space.transform_func.cs_params.log.log2_base, 0.0f);
    EXPECT_EQ(space.transform_lut.is_identity, 1u);
    for (const auto* lut : {&space.transform_lut.forward, &space.transform_lut.inverse}) {
        EXPECT_EQ(lut->enabled, 0u);
        EXPECT_EQ(lut->size, 1u);
        EXPECT_EQ(lut->channels, 4u);
        ASSERT_NE(lut->data, nullptr);
        EXPECT_EQ(lut->data[3], 0.0f);
    }
}

// Compared as exact text, so key order and spacing count. The flags are numbers in the record but
// booleans here, and the matrices, curves and LUT contents are left out.
constexpr const char* kOwnerDocument = R"({
    "owner": {
        "before": 1,
        "space.type": 30,
        "space.id": "camera",
        "space.name": "Camera",
        "space.expandable": true,
        "space.transform_func.is_identity": false,
        "space.transform_lut.is_identity": true,
        "after": 2
    }
})";

TEST(ColorSpaceJson, IsStoredFlattenedIntoItsOwner) {
    Owner owner;
    owner.space.type = MVNT_Camera;
    owner.space.id = "camera";
    owner.space.name = "Camera";
    owner.space.expandable = 1;
    owner.space.transform_func.is_identity = 0;
    const auto text = morvanta::record_to_json(owner, "owner");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kOwnerDocument);
}

TEST(ColorSpaceJson, ReadingKeepsTheTargetsMatricesCurvesAndLuts) {
    Owner owner;
    // These marks sit in members the document does not carry; a read that rebuilt the space from
    // its defaults would lose the 0.25 and the 3.
    owner.space.transform_func.cs_forward_matrix(0, 1) = 0.25f;
    owner.space.transform_func.cs_params.log.enabled = 1;
    owner.space.transform_func.cs_params.log.log2_base = 3.0f;
    std::string text = kOwnerDocument;
    // The LUT flag is turned off in the document to show that it is read while the LUTs' enabled
    // flags, sizes and channels stay as they were.
    const std::string lut_flag = "\"space.transform_lut.is_identity\": true";
    text.replace(text.find(lut_flag), lut_flag.size(),
                 "\"space.transform_lut.is_identity\": false");

    ASSERT_FALSE(morvanta::record_from_json(text, "owner", owner).code);
    EXPECT_EQ(owner.space.type, MVNT_Camera);
    EXPECT_EQ(owner.space.id, "camera");
    EXPECT_EQ(owner.space.expandable, 1u);
    EXPECT_EQ(owner.space.transform_func.is_identity, 0u);
    EXPECT_EQ(owner.space.transform_lut.is_identity, 0u);
    EXPECT_EQ(owner.space.transform_func.cs_forward_matrix(0, 1), 0.25f);
    EXPECT_EQ(owner.space.transform_func.cs_params.log.log2_base, 3.0f);
    EXPECT_EQ(owner.space.transform_lut.forward.enabled, 0u);
    EXPECT_EQ(owner.space.transform_lut.forward.size, 1u);
    EXPECT_EQ(owner.space.transform_lut.inverse.channels, 4u);
}

TEST(ColorSpaceJson, RejectsNumericFlagsAndAMissingId) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"\"space.expandable\": true", "\"space.expandable\": 1", "IsBool"},
        {"\"space.id\": \"camera\",", "", "provided NVP (space.id) not found"},
    };
    for (const auto& c : cases) {
        std::string text = kOwnerDocument;
        // If `from` were not in the document, find would give npos and replace would throw, so a
        // stale row fails the test instead of reading the good text.
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        Owner owner;
        const auto error = morvanta::record_from_json(text, "owner", owner);
        EXPECT_EQ(error.code.value(), 400) << c.to;
        EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
        // In the first row the document has a good id, "camera", ahead of the bad flag, yet the
        // target keeps its default: nothing is half read.
        EXPECT_EQ(owner.space.id, "rec_709_g22");
    }
}

TEST(ColorSpaceJson, AnUnknownKindKeepsTheOwnersDefaultKindAndIsLogged) {
    morvanta::testing::LogLines log;
    std::string text = kOwnerDocument;
    const std::string kind = "\"space.type\": 30";
    text.replace(text.find(kind), kind.size(), "\"space.type\": 7");
    Owner owner;
    const auto error = morvanta::record_from_json(text, "owner", owner);
    ASSERT_FALSE(error.code) << error.message();
    // The unknown 7 is no error: the default kind stays, and the id and the flag are still read.
    EXPECT_EQ(owner.space.type, MVNT_ColorSpace);
    EXPECT_EQ(owner.space.id, "camera");
    EXPECT_EQ(owner.space.expandable, 1u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"space.type\""), std::string::npos) << lines[0];
}

} // namespace
