/*
 * Describes the print stage to the chain: built when the print record is included, fed that record
 * alone, and switched by it or by the film breath, which is why depends names both.
 */
#include "film/effects/print/print_row.h"

#include "film/effects/print/film_print_kernel.h"

namespace morvanta::effects {

const states::Print& inputs(For<FilmPrintKernel>, const State& s) {
    return s.print_options;
}

Effect print_row() {
    return {.id = "print",
            .name = "FilmPrintKernel",
            .position = 140,
            .record = Record::print_options,
            .depends = Record::print_options | Record::film_breath,
            .built = [](const State& s) { return s.print_options.include; },
            .make = make<FilmPrintKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // Pushed whatever the switch will be, so a stage that is off still gets its
                    // cube made for the current settings.
                    push<FilmPrintKernel>(k, s);
                    // The print record or the film breath switches the print.
                    return s.print_options.enabled || s.film_breath.enabled;
                },
            .active = [](const State& s) { return s.print_options.enabled; },
            .switch_on = [](State& s) { s.print_options.enabled = true; }};
}

} // namespace morvanta::effects
