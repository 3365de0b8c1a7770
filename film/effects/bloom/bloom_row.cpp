/*
 * Describes the bloom to the film chain as a table row: when its kernel is built, how it is
 * updated and how far it reaches beyond a pixel. The callbacks work from the bloom options of the
 * State they are given.
 */
#include "film/effects/bloom/bloom_row.h"

#include "film/effects/bloom/film_bloom_kernel.h"

namespace morvanta::effects {

// The unnamed first parameter just selects this overload by kernel type.
const states::Bloom& inputs(For<FilmBloomKernel>, const State& s) {
    return s.bloom_options;
}

int bloom_halo(const State& s, int width, int height) {
    return s.bloom_options.enabled
               ? FilmBloomKernel::halo(s.bloom_options, extent(width), extent(height))
               : 0;
}

// Including halation as well keeps this row from being built. Being built and being enabled are
// separate: an included but disabled bloom has a kernel, yet is inactive with a halo of 0.
Effect bloom_row() {
    return {
        .id = "bloom",
        .name = "FilmBloomKernel",
        .position = 90,
        .record = Record::bloom_options,
        .depends = Record::bloom_options,
        .built =
            [](const State& s) { return s.bloom_options.include && !s.halation_options.include; },
        .make = make<FilmBloomKernel>,
        .initially_on = always,
        .update =
            [](Kernel& k, const State& s) {
                // Pushed even while disabled, so the kernel's inputs stay current.
                push<FilmBloomKernel>(k, s);
                return s.bloom_options.enabled;
            },
        .active = [](const State& s) { return s.bloom_options.enabled; },
        .switch_on = [](State& s) { s.bloom_options.enabled = true; },
        .region = Region::Effect,
        .reads = SideInput::GateMask,
        .take = take_gate_mask<FilmBloomKernel>,
        .halo = bloom_halo};
}

} // namespace morvanta::effects
