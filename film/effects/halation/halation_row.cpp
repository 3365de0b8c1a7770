/*
 * Describes the halation as one entry of the film chain, with callbacks that read only the
 * halation record and the bloom's include flag. A chain that includes the bloom too does not build
 * this entry.
 */
#include "film/effects/halation/halation_row.h"

#include "film/effects/halation/halation_kernel.h"

namespace morvanta::effects {

const states::Halation& inputs(For<HalationKernel>, const State& s) {
    return s.halation_options;
}

int halation_halo(const State& s, int width, int height) {
    // A disabled halation reads no neighbours, so its halo is zero and no plan is computed.
    return s.halation_options.enabled
               ? HalationKernel::halo(s.halation_options, extent(width), extent(height))
               : 0;
}

Effect halation_row() {
    return {
        .id = "halation",
        .name = "HalationKernel",
        .position = 80,
        .record = Record::halation_options,
        .depends = Record::halation_options,
        .built =
            [](const State& s) { return s.halation_options.include && !s.bloom_options.include; },
        .make = make<HalationKernel>,
        .initially_on = always,
        .update =
            [](Kernel& k, const State& s) {
                // The record is pushed even while the effect is off, so the kernel holds current
                // values; the returned flag is the enabled state.
                push<HalationKernel>(k, s);
                return s.halation_options.enabled;
            },
        .active = [](const State& s) { return s.halation_options.enabled; },
        .switch_on = [](State& s) { s.halation_options.enabled = true; },
        .region = Region::Effect,
        .reads = SideInput::GateMask,
        .take = take_gate_mask<HalationKernel>,
        .halo = halation_halo};
}

} // namespace morvanta::effects
