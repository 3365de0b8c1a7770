#include "film/resources/gate_presets.h"

namespace morvanta {

namespace {

struct Window {
    float width, height, left, top, right, bottom;
};

std::array<math::float2, 5> gate_points(const Window& w) {
    return {math::float2{w.width, w.height}, math::float2{w.left, w.top},
            math::float2{w.left, w.bottom}, math::float2{w.right, w.bottom},
            math::float2{w.right, w.top}};
}

OverscanBundleDefinition gate(const char* id, const char* name, float aspect_ratio,
                              const Window& window, float perforation_exposure) {
    OverscanBundleDefinition definition;
    definition.id = id;
    definition.name = name;
    definition.types = {0, 1};
    definition.aspect_ratio = aspect_ratio;
    definition.gate_points = gate_points(window);
    definition.perforation_exposure = perforation_exposure;
    return definition;
}

std::vector<OverscanBundleDefinition> make_definitions() {
    return {
        gate("film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f,
             {4096, 2254, 780, 50, 3640, 2204}, 0.0f),
        gate("film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f,
             {4096, 2254, 620, 50, 3490, 2204}, 0.0f),
        gate("film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f,
             {4420, 2254, 580, 50, 4260, 2204}, 0.0f),
        gate("film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f,
             {4096, 2254, 380, 200, 3740, 2050}, 0.0f),
        gate("film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f,
             {4096, 2254, 620, 50, 3490, 2204}, 1.0f),
        gate("film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f,
             {4096, 1654, 624, 36, 3490, 1616}, 1.0f),
        gate("film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f,
             {8400, 2808, 590, 50, 7800, 2750}, 1.0f),
    };
}

} // namespace

const std::vector<OverscanBundleDefinition>& gate_definitions() {
    static const std::vector<OverscanBundleDefinition> definitions = make_definitions();
    return definitions;
}

} // namespace morvanta
