/*
 * Describes the source boost as a row of the film chain, fed from the input record through
 * source_boost_inputs. It is built when both the input and its camera part are included, while
 * update switches it by the input's enabled flag alone.
 */
#include "film/effects/source_boost/source_boost_row.h"

#include "film/effects/source_boost/source_boost.h"

namespace morvanta::effects {

SourceBoostInputs inputs(For<SourceBoost>, const State& s) {
    return source_boost_inputs(s);
}

Effect source_boost_row() {
    return {.id = "source_boost",
            .name = "SourceBoost",
            .position = 20,
            .record = Record::input,
            .depends = Record::input,
            .built = [](const State& s) { return s.input.include && s.input.camera.include; },
            .make = make<SourceBoost>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    push<SourceBoost>(k, s);
                    return s.input.enabled;
                }};
}

} // namespace morvanta::effects
