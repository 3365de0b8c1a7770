/*
 * Describes the print saturation as a row of the film chain, with the print record as its input.
 * The row is built when either the print or the film breath is included.
 */
#include "film/effects/saturation/saturation_row.h"

#include "film/effects/saturation/film_saturation_kernel.h"

namespace morvanta::effects {

const states::Print& inputs(For<FilmSaturationKernel>, const State& s) {
    return s.print_options;
}

Effect saturation_row() {
    return {
        .id = "saturation",
        .name = "FilmSaturationKernel",
        .position = 220,
        .record = Record::print_options,
        .depends = Record::print_options | Record::film_breath,
        .built = [](const State& s) { return s.print_options.include || s.film_breath.include; },
        .make = make<FilmSaturationKernel>,
        .initially_on = always,
        .update =
            [](Kernel& k, const State& s) {
                // Pushed before the switch is read, so a row that is off holds the current record
                // too.
                push<FilmSaturationKernel>(k, s);
                // With the print, which the print record or the film breath switches.
                return s.print_options.enabled || s.film_breath.enabled;
            }};
}

} // namespace morvanta::effects
