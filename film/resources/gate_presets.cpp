/*
 * Builds the film gate catalogue from a table of rows, turning each row into a definition with
 * four window shapes and two perforation families. A row's position is its link to everything
 * else: it selects the gate's image sets and its strip preset, so the three orders must stay
 * aligned. Both public lists are local statics, and building the definitions also builds the strip
 * presets and the image sets on first use.
 */
#include "film/resources/gate_presets.h"

#include <array>

namespace morvanta {

namespace {

// In pixels of the reference frame: width and height measure the whole frame, the other four are
// the edges of the opening inside it, with y growing downwards.
struct Window {
    float width, height, left, top, right, bottom;
};

// The order is a contract with gate_centre and gate_extent, which read entries by position: the
// frame size first, then the corners top left, bottom left, bottom right and top right. The Super
// 8mm row gives an extent of 3640 - 780 = 2860 by 2204 - 50 = 2154.
std::array<math::float2, 5> gate_points(const Window& w) {
    return {math::float2{w.width, w.height}, math::float2{w.left, w.top},
            math::float2{w.left, w.bottom}, math::float2{w.right, w.bottom},
            math::float2{w.right, w.top}};
}

// Gate shapes and strips share the damage kinds' default sliders; only the name and id differ.
states::PatchState patch_state(const char* name, const char* id) {
    states::PatchState state;
    state.enabled = true;
    state.name = name;
    state.id = id;
    return state;
}

// Holds one entry per row of init_gate_presets, in the same order, because gate() picks the strip
// by row index.
std::vector<states::PatchState> init_perforation_presets() {
    return {
        patch_state("Film Perforations Super 8mm", "film_perforations_super_8mm_133"),
        patch_state("Film Perforation Standard 16mm", "film_perforations_standard_16mm_137"),
        patch_state("Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166"),
        patch_state("Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185"),
        patch_state("Film Perforations Academy Super 35mm",
                    "film_perforations_academy_super_35mm_137"),
        patch_state("Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185"),
        patch_state("Film Perforations Ultra Panavision 65mm",
                    "film_perforations_ultra_panavision_65mm_276"),
    };
}

// Filled by position in the table below, so swapping two fields of the same type, such as left and
// right, would still compile and change what every row means.
struct Row {
    const char* id;
    const char* name;
    float aspect_ratio;
    Window window;
    float perforation_exposure;
    bool left, right;
    // Normal, Sharp, Rounded, OFF.
    std::array<float, 4> shape_values;
    // The one shape id that a row supplies itself; gate() fixes the other three. The 1.66:1 row's
    // value differs from the rest in letter case.
    const char* sharp_id;
};

OverscanBundleDefinition gate(std::size_t index, const Row& row) {
    OverscanBundleDefinition definition;
    definition.id = row.id;
    definition.name = row.name;
    definition.types = {0, 1};
    definition.aspect_ratio = row.aspect_ratio;
    definition.gate_points = gate_points(row.window);
    const std::array<std::pair<const char*, const char*>, 4> shapes = {{
        {"Neat Normal", "film_gate_neat_normal"},
        {"Neat Sharp", row.sharp_id},
        {"Neat Rounded", "film_gate_neat_rounded"},
        {"OFF", "film_gate_empty"},
    }};
    // One index runs through the shape names, the image roles and the row's shape values, so all
    // three must keep the same order. For gate 2 and s = 1 this takes image set 2 * 6 + 1 = 13 and
    // the value 25.
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        GateImageDefinition shape;
        shape.state = patch_state(shapes[s].first, shapes[s].second);
        // Points into the static list of image sets, which is not changed once built, so the
        // address stays valid when the definition is copied.
        shape.images = &gate_image_set(index, s);
        shape.shape_value = row.shape_values[s];
        definition.shapes.push_back(shape);
    }
    // The strip roles follow the four shape roles. Both families of a gate share the state and
    // sides and differ only in their pictures: gate 1 uses sets 10 and 11.
    const auto perforations = [&](std::size_t role) {
        GateImageDefinition family;
        family.state = perforation_presets()[index];
        family.images = &gate_image_set(index, role);
        family.left_side = row.left;
        family.right_side = row.right;
        return family;
    };
    definition.perforation_negative = perforations(4);
    definition.perforation_positive = perforations(5);
    definition.perforation_exposure = row.perforation_exposure;
    return definition;
}

std::vector<OverscanBundleDefinition> init_gate_presets() {
    // A new row needs six image sets and a strip preset at the same position. Missing sets make
    // gate_image_set throw, but the preset is indexed without a bounds check.
    const Row rows[] = {
        {"film_gates_super_8mm_133",
         "Super 8mm 1.33:1",
         1.33f,
         {4096, 2254, 780, 50, 3640, 2204},
         0.0f,
         true,
         false,
         {100, 25, 300, 0},
         "film_gate_neat_sharp"},
        {"film_gates_standard_16mm_137",
         "Standard 16mm 1.37:1",
         1.37f,
         {4096, 2254, 620, 50, 3490, 2204},
         0.0f,
         true,
         true,
         {50, 25, 175, 0},
         "film_gate_neat_sharp"},
        {"film_gates_super_16mm_166",
         "Super 16mm 1.66:1",
         1.66f,
         {4420, 2254, 580, 50, 4260, 2204},
         0.0f,
         true,
         false,
         {75, 25, 200, 0},
         "film_gate_neat_Sharp"},
        {"film_gates_ultra_16mm_185",
         "Ultra 16mm 1.85:1",
         1.85f,
         {4096, 2254, 380, 200, 3740, 2050},
         0.0f,
         false,
         true,
         {50, 25, 200, 0},
         "film_gate_neat_sharp"},
        {"film_gates_academy_super_35mm_137",
         "Super 35mm 1.37:1",
         1.37f,
         {4096, 2254, 620, 50, 3490, 2204},
         1.0f,
         true,
         true,
         {50, 25, 175, 0},
         "film_gate_neat_sharp"},
        {"film_gates_widescreen_35mm_185",
         "Widescreen 35mm 1.85:1",
         1.85f,
         {4096, 1654, 624, 36, 3490, 1616},
         1.0f,
         true,
         true,
         {50, 25, 175, 0},
         "film_gate_neat_sharp"},
        {"film_gates_ultra_panavision_65mm_276",
         "Ultra Panavision 65mm 2.76:1",
         2.76f,
         {8400, 2808, 590, 50, 7800, 2750},
         1.0f,
         true,
         true,
         {0, 25, 75, 250},
         "film_gate_neat_sharp"},
    };
    std::vector<OverscanBundleDefinition> definitions;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        definitions.push_back(gate(i, rows[i]));
    }
    return definitions;
}

} // namespace

const std::vector<states::PatchState>& perforation_presets() {
    static const std::vector<states::PatchState> presets = init_perforation_presets();
    return presets;
}

const std::vector<OverscanBundleDefinition>& gate_definitions() {
    static const std::vector<OverscanBundleDefinition> definitions = init_gate_presets();
    return definitions;
}

} // namespace morvanta
