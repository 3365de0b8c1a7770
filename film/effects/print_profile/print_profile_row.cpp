/*
 * Sets up two stages under one id: the print profile at 170 and, after it, the print-log transform
 * at 180. They share one build condition, so both are in the chain or neither is, and each update
 * then decides for itself whether its stage runs.
 */
#include "film/effects/print_profile/print_profile_row.h"

#include "film/effects/print_profile/film_print_profile_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/kernels/cineon_print_log.h"

#include <memory>

namespace morvanta::effects {

namespace {

bool print_log_built(const State& state) {
    return state.print_options.include && state.print_options.print_media.include;
}

} // namespace

FilmPrintProfileInputs inputs(For<FilmPrintProfileKernel>, const State& s) {
    return film_print_profile_inputs(s);
}

Effect print_profile_row() {
    return {.id = "print_profile",
            .name = "FilmPrintProfileKernel",
            .position = 170,
            .record = Record::print_options,
            .depends = Record::print_options | Record::input | Outside::ProfilePackages,
            .built = print_log_built,
            .make = make<FilmPrintProfileKernel>,
            .initially_on = always,
            .update = [](Kernel& k, const State& s) {
                push<FilmPrintProfileKernel>(k, s);
                // An enabled print is not enough: while is_exist is false the stage stays off.
                return s.print_options.print_media.profile.is_exist && s.print_options.enabled;
            }};
}

Effect print_log_row() {
    return {.id = "print_profile",
            .name = "print-log transform",
            .position = 180,
            .record = Record::print_options,
            .depends = Record::print_options,
            .built = print_log_built,
            .make = [](const Wiring& w, const State&) -> std::shared_ptr<Kernel> {
                // The transform is fixed here from the wiring and constant arguments; the State is
                // not read.
                return std::make_shared<StreamTransform>(w.queue, nullptr, nullptr,
                                                         kernels::cineon_print_log(), MVNT_Inverse,
                                                         1.0f, w.wait, w.library);
            },
            .initially_on = never,
            .update =
                [](Kernel&, const State& s) {
                    // Nothing is pushed into the kernel, the State only switches it. The profile
                    // is not looked at, so this stage can run while the profile stage is off.
                    return s.print_options.cineon_print_space && s.print_options.enabled;
                }};
}

} // namespace morvanta::effects
