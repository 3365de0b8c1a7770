/*
 * Checks the built-in gate definitions against a written table and then the lookup of a shape by
 * its id. The table and the definitions are walked side by side, so their order matters as much as
 * their values. The lookup tests pick gates by their place in the same list and expect a reference
 * to the stored shape. An id that matches nothing must raise an error whose exact text and
 * greatest length are fixed here.
 */
#include "film/resources/gate_presets.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::gate_definitions;
using morvanta::OverscanBundleDefinition;

TEST(GatePresets, SevenGatesWithTheirShapesAndStrips) {
    struct Case {
        const char* id;
        const char* perforation_id;
        // The sides on which the gate's perforation strips appear. Its four shapes have both sides
        // set whatever these say.
        bool left, right;
        float exposure;
        float height;
        // One value for each shape, in the order of the names array in the loop below: normal,
        // sharp, rounded, OFF.
        float shape_values[4];
    };
    const Case cases[] = {
        {"film_gates_super_8mm_133",
         "film_perforations_super_8mm_133",
         true,
         false,
         0,
         2254,
         {100, 25, 300, 0}},
        {"film_gates_standard_16mm_137",
         "film_perforations_standard_16mm_137",
         true,
         true,
         0,
         2254,
         {50, 25, 175, 0}},
        {"film_gates_super_16mm_166",
         "film_perforations_standard_16mm_166",
         true,
         false,
         0,
         2254,
         {75, 25, 200, 0}},
        {"film_gates_ultra_16mm_185",
         "film_perforations_ultra_16mm_185",
         false,
         true,
         0,
         2254,
         {50, 25, 200, 0}},
        {"film_gates_academy_super_35mm_137",
         "film_perforations_academy_super_35mm_137",
         true,
         true,
         1,
         2254,
         {50, 25, 175, 0}},
        {"film_gates_widescreen_35mm_185",
         "film_perforations_widescreen_35mm_185",
         true,
         true,
         1,
         1654,
         {50, 25, 175, 0}},
        {"film_gates_ultra_panavision_65mm_276",
         "film_perforations_ultra_panavision_65mm_276",
         true,
         true,
         1,
         2808,
         {0, 25, 75, 250}},
    };
    const auto& definitions = gate_definitions();
    // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(definitions.size(), std::size(cases));
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const OverscanBundleDefinition& gate = definitions[i];
        const Case& c = cases[i];
        EXPECT_EQ(gate.id, c.id);
        // Point 0 holds the size of the whole frame, with the width at (0) and the height at (1).
        EXPECT_EQ(gate.gate_points[0](1), c.height) << c.id;
        EXPECT_EQ(gate.perforation_exposure, c.exposure) << c.id;
        ASSERT_EQ(gate.shapes.size(), 4u) << c.id;
        const char* names[4] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(gate.shapes[s].state.name, names[s]) << c.id;
            EXPECT_EQ(gate.shapes[s].shape_value, c.shape_values[s]) << c.id;
            EXPECT_TRUE(gate.shapes[s].left_side && gate.shapes[s].right_side) << c.id;
            EXPECT_EQ(gate.shapes[s].image_count(), s == 3 ? 1u : 10u) << c.id;
            EXPECT_EQ(gate.shapes[s].state.extent, 3840) << c.id;
        }
        EXPECT_EQ(gate.shapes[3].state.id, "film_gate_empty");
        // The negative and positive strips must agree in everything checked in this loop, so their
        // images are what sets them apart, as the check after it demands.
        for (const auto* family : {&gate.perforation_negative, &gate.perforation_positive}) {
            EXPECT_EQ(family->state.id, c.perforation_id);
            EXPECT_EQ(family->left_side, c.left) << c.id;
            EXPECT_EQ(family->right_side, c.right) << c.id;
            EXPECT_EQ(family->shape_value, 0.0f) << c.id;
            EXPECT_EQ(family->image_count(), 10u) << c.id;
        }
        EXPECT_NE(gate.perforation_negative.images, gate.perforation_positive.images) << c.id;
    }
    // Labels are not unique; ids are.
    EXPECT_EQ(definitions[2].perforation_negative.state.name,
              definitions[3].perforation_negative.state.name);
}

TEST(GatePresets, ShapesAreFoundWithoutRegardToCase) {
    const OverscanBundleDefinition& super16 = gate_definitions()[2];
    const OverscanBundleDefinition& super8 = gate_definitions()[0];
    // The definitions themselves spell this id in two ways, with a capital S for Super 16 and
    // without for Super 8. An exact comparison would miss one gate or the other.
    EXPECT_EQ(super16.shapes[1].state.id, "film_gate_neat_Sharp");
    EXPECT_EQ(super8.shapes[1].state.id, "film_gate_neat_sharp");
    // A stored edit names the shape in the other spelling; the gate is still drawn.
    EXPECT_EQ(&super16.find_shape("film_gate_neat_sharp"), &super16.shapes[1]);
    // Comparing addresses shows that the shape stored in the gate is returned and not a copy of
    // it.
    EXPECT_EQ(&super8.find_shape("FILM_GATE_NEAT_Sharp"), &super8.shapes[1]);
    EXPECT_EQ(&super8.find_shape("film_gate_empty"), &super8.shapes[3]);
}

TEST(GatePresets, AnUnknownShapeThrowsTheNotFoundText) {
    const OverscanBundleDefinition& gate = gate_definitions()[4];
    // Each text ends in a colon and a space with nothing after them. The last id is a real one
    // with an underscore added, so matching only the start of an id would wrongly find a shape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"film_gate_round", "Morvanta error: Gate film_gate_round not found: "},
        {"", "Morvanta error: Gate  not found: "},
        // A format directive in the id is text, not a format.
        {"%s%n", "Morvanta error: Gate %s%n not found: "},
        {"film_gate_neat_normal_", "Morvanta error: Gate film_gate_neat_normal_ not found: "},
    };
    for (const auto& [id, text] : cases) {
        try {
            gate.find_shape(id);
            // Reached only when find_shape returns, which would mean that an unknown id was
            // accepted.
            ADD_FAILURE() << id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
    // A very long id is cut with the message, not past it.
    try {
        // The full message would be 5 + 5000 + 12 = 5017 characters. Only 1023 of them may follow
        // the 16 characters of the prefix, so the whole text is 1039 long.
        gate.find_shape(std::string(5000, 'x'));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).size(), std::string("Morvanta error: ").size() + 1023);
    }
}

} // namespace
