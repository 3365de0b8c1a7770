#include "film/effects/halation_bloom/halation_bloom_row.h"

#include "film/effects/bloom/bloom_row.h"
#include "film/effects/halation/halation_row.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"

namespace morvanta::effects {

HalationBloomInputs inputs(For<HalationBloomMixer>, const State& s) {
    return halation_bloom_inputs(s);
}

// With both glows in the chain one mixer draws them; with both off it keeps its last state
// and switch.
Effect halation_bloom_row() {
    return {
        .id = "halation_bloom",
        .name = "HalationBloomMixer",
        .position = 70,
        .record = Record::halation_options | Record::bloom_options,
        .depends = Record::halation_options | Record::bloom_options,
        .built =
            [](const State& s) { return s.halation_options.include && s.bloom_options.include; },
        .make = make<HalationBloomMixer>,
        .initially_on = always,
        .update =
            [](Kernel& k, const State& s) {
                push<HalationBloomMixer>(k, s);
                return true;
            },
        .updated =
            [](const State& s) { return s.halation_options.enabled || s.bloom_options.enabled; },
        .region = Region::Effect,
        .reads = SideInput::GateMask,
        .take = take_gate_mask<HalationBloomMixer>,
        // Both glows are drawn from the same source, side by side.
        .halo =
            [](const State& s, int width, int height) {
                return std::max(halation_halo(s, width, height), bloom_halo(s, width, height));
            }};
}

} // namespace morvanta::effects
