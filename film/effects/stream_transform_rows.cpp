/*
 * Describes the colour space transforms at positions 10 and 230 of the film chain. Both are built
 * under one condition and made without textures, the first with the inverse direction and the
 * second with the forward one. update answers true when any_active holds along with the row's own
 * space_active flag.
 */
#include "film/effects/stream_transform_rows.h"

#include "film/effects/effects.h"
#include "gpu/framework/stream_transform.h"

#include <memory>

namespace morvanta::effects {

namespace {

bool converts(const State& state) {
    return state.input.camera.include || state.input.include;
}

} // namespace

Effect input_transform_row() {
    return {
        .id = "input_transform",
        .name = "input transform",
        .position = 10,
        .record = Record::input,
        .depends = Record::input,
        .built = converts,
        .make = [](const Wiring& w, const State& s) -> std::shared_ptr<Kernel> {
            // update leaves the kernel untouched, so the space reaches it here and not through
            // update.
            return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr, s.input.space,
                                                     MVNT_Inverse, 1.0f, w.wait, w.library);
        },
        .initially_on = [](const State& s) { return s.input.space_active; },
        .update = [](Kernel&, const State& s) { return any_active(s) && s.input.space_active; },
        .active = [](const State& s) { return s.input.space.id != s.input.reference_space.id; }};
}

Effect output_transform_row() {
    return {
        .id = "output_transform",
        .name = "output transform",
        .position = 230,
        .record = Record::output,
        .depends = Record::input | Record::output,
        .built = converts,
        .make = [](const Wiring& w, const State& s) -> std::shared_ptr<Kernel> {
            // The space comes from the input record although the row belongs to the output record,
            // so a change of the input matters here too.
            return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr, s.input.space,
                                                     MVNT_Forward, 1.0f, w.wait, w.library);
        },
        .initially_on = [](const State& s) { return s.output.space_active; },
        .update = [](Kernel&, const State& s) { return any_active(s) && s.output.space_active; }};
}

} // namespace morvanta::effects
