#include "tests/film/effects/recipe/desaturate_row.h"

#include "tests/film/effects/recipe/desaturate_kernel.h"

namespace morvanta::effects {

const states::Export& inputs(For<test::DesaturateKernel>, const State& s) {
    return s.export_options;
}

// The export record, which no stage of the view reads, so that only this stage follows it.
Effect desaturate_row() {
    return {.id = "recipe",
            .name = "DesaturateKernel",
            .position = 225,
            .record = Record::export_options,
            .depends = Record::export_options,
            .built = always,
            .make = make<test::DesaturateKernel>,
            .initially_on = always,
            .update = [](Kernel& k, const State& s) {
                push<test::DesaturateKernel>(k, s);
                return true;
            }};
}

} // namespace morvanta::effects
