/*
 * Describes the fringe reduction to the film chain as the stage at position 40, fed by the input
 * record. The include flags decide whether the stage is built, and the enabled flag decides
 * whether it is on, counts as active and asks for a halo.
 */
#include "film/effects/ca_reduction/ca_reduction_row.h"

#include "film/effects/ca_reduction/ca_reduction_kernel.h"

namespace morvanta::effects {

// Returns a reference into the State, so the State has to outlive its use.
const states::CAReduction& inputs(For<CAReductionKernel>, const State& s) {
    return s.input.ca_reduction;
}

Effect ca_reduction_row() {
    return {.id = "ca_reduction",
            .name = "CAReductionKernel",
            .position = 40,
            .record = Record::input,
            .depends = Record::input,
            .built = [](const State& s) { return s.input.include && s.input.ca_reduction.include; },
            .make = make<CAReductionKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // Pushed even while the effect is off, so the kernel already holds the current
                    // record when it is switched on.
                    push<CAReductionKernel>(k, s);
                    return s.input.ca_reduction.enabled;
                },
            .active = [](const State& s) { return s.input.ca_reduction.enabled; },
            .halo =
                [](const State& s, int width, int height) {
                    // A stage that is built but disabled must report 0, because chain_halo checks
                    // only built before adding this value.
                    return s.input.ca_reduction.enabled
                               ? CAReductionKernel::halo(s.input.ca_reduction, extent(width),
                                                         extent(height))
                               : 0;
                }};
}

} // namespace morvanta::effects
