// A look with every stage of the film chain off: the engine still uploads, renders, reads back
// and counts, without the cost of the effect kernels on the CPU device.
#pragma once

#include "core/states/state.h"

namespace morvanta::test {

inline State plainState() {
    State state;
    state.input.include = false;
    state.input.camera.include = false;
    state.input.ca_reduction.include = false;
    state.film.include = false;
    state.film_compression.include = false;
    state.expand.include = false;
    state.print_options.include = false;
    state.print_options.print_media.include = false;
    state.print_options.color_head.include = false;
    state.grain_options.include = false;
    state.halation_options.include = false;
    state.bloom_options.include = false;
    state.vignette_options.include = false;
    state.film_damage.include = false;
    state.film_breath.include = false;
    state.overscan.include = false;
    state.gate_weave.include = false;
    state.output.include = false;
    state.output.false_colors.include = false;
    state.output.clipping_colors.include = false;
    return state;
}

} // namespace morvanta::test
