/*
 * Describes the colour head to the film chain as the stage at position 200, between the expand at
 * 190 and the damage at 210. Either the colour head or the film breath is enough to have it built
 * and switched on, so both records are listed in record and depends. It also takes the gate mask
 * as a side input.
 */
#include "film/effects/color_head/color_head_row.h"

#include "film/effects/color_head/color_head_kernel.h"

namespace morvanta::effects {

// Returned by value, since the inputs are put together from two parts of the print record and no
// single object in the State could be referred to.
ColorHeadInputs inputs(For<ColorHeadKernel>, const State& s) {
    return color_head_inputs(s);
}

Effect color_head_row() {
    return {.id = "color_head",
            .name = "ColorHeadKernel",
            .position = 200,
            .record = Record::print_options | Record::film_breath,
            .depends = Record::print_options | Record::film_breath,
            .built =
                [](const State& s) {
                    return s.print_options.color_head.include || s.film_breath.include;
                },
            .make = make<ColorHeadKernel>,
            .initially_on = never,
            .update =
                [](Kernel& k, const State& s) {
                    push<ColorHeadKernel>(k, s);
                    return s.print_options.color_head.enabled || s.film_breath.enabled;
                },
            .active =
                [](const State& s) {
                    // Repeats the condition that update returns; the two have to change together,
                    // or any_active would disagree with what the chain runs.
                    return s.print_options.color_head.enabled || s.film_breath.enabled;
                },
            .switch_on = [](State& s) { s.print_options.color_head.enabled = true; },
            .reads = SideInput::GateMask,
            .take = take_gate_mask<ColorHeadKernel>};
}

} // namespace morvanta::effects
