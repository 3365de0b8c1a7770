/*
 * Describes the vignette as a row of the film chain that can be drawn in two places. update
 * answers true with the overscan off, while active follows the vignette's own flag, so the effect
 * still counts as on when the gate draws it. For that case publish hands out the kernel's
 * inside_gate object.
 */
#include "film/effects/vignette/vignette_row.h"

#include "film/effects/vignette/vignette_kernel.h"

namespace morvanta::effects {

const states::Vignette& inputs(For<VignetteKernel>, const State& s) {
    return s.vignette_options;
}

Effect vignette_row() {
    return {.id = "vignette",
            .name = "VignetteKernel",
            .position = 100,
            .record = Record::vignette_options,
            .depends = Record::vignette_options | Record::overscan,
            .built = [](const State& s) { return s.vignette_options.include; },
            .make = make<VignetteKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    push<VignetteKernel>(k, s);
                    // The gate draws it inside itself.
                    return s.vignette_options.enabled && !s.overscan.enabled;
                },
            .active = [](const State& s) { return s.vignette_options.enabled; },
            .switch_on = [](State& s) { s.vignette_options.enabled = true; },
            .region = Region::Effect,
            .publishes = SideInput::GateInterior,
            .publish =
                [](Kernel& k, std::function<void(const SideValue&)> to) {
                    // The object shares its record with the kernel, so a later set_state shows in
                    // it without publishing again.
                    to(static_cast<VignetteKernel&>(k).inside_gate());
                }};
}

} // namespace morvanta::effects
