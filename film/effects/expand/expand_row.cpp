/*
 * Describes the expand to the film chain as the stage at position 190, governed entirely by its
 * own record. It sets no halo callback, so chain_halo adds nothing for it.
 */
#include "film/effects/expand/expand_row.h"

#include "film/effects/expand/film_expand_kernel.h"

namespace morvanta::effects {

const states::Expand& inputs(For<FilmExpandKernel>, const State& s) {
    return s.expand;
}

Effect expand_row() {
    return {.id = "expand",
            .name = "FilmExpandKernel",
            .position = 190,
            .record = Record::expand,
            .depends = Record::expand,
            .built = [](const State& s) { return s.expand.include; },
            .make = make<FilmExpandKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // Pushing comes before the enabled flag is returned, so edits made while the
                    // stage is off are not lost.
                    push<FilmExpandKernel>(k, s);
                    return s.expand.enabled;
                },
            .active = [](const State& s) { return s.expand.enabled; },
            .switch_on = [](State& s) { s.expand.enabled = true; }};
}

} // namespace morvanta::effects
