/*
 * Describes the white balance as a row of the film chain driven by the input record. It has no
 * switch of its own: update returns the input's enabled flag, and switch_on sets that flag, which
 * the source boost's row reads too.
 */
#include "film/effects/white_balance/white_balance_row.h"

#include "film/effects/white_balance/wb_kernel.h"

namespace morvanta::effects {

const states::WhiteBalance& inputs(For<WBKernel>, const State& s) {
    return s.input.wb;
}

Effect white_balance_row() {
    return {.id = "white_balance",
            .name = "WBKernel",
            .position = 50,
            .record = Record::input,
            .depends = Record::input,
            .built = [](const State& s) { return s.input.include; },
            .make = make<WBKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    push<WBKernel>(k, s);
                    return s.input.enabled;
                },
            .switch_on = [](State& s) { s.input.enabled = true; }};
}

} // namespace morvanta::effects
