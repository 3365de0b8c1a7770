/*
 * Describes the film compression to the film chain. The record's include flag decides whether its
 * kernel is built, and its enabled flag is what each update answers with after pushing the state
 * to the kernel.
 */
#include "film/effects/film_compression/film_compression_row.h"

#include "film/effects/film_compression/film_compression.h"

namespace morvanta::effects {

const states::FilmCompression& inputs(For<FilmCompression>, const State& s) {
    return s.film_compression;
}

Effect film_compression_row() {
    return {.id = "film_compression",
            .name = "FilmCompression",
            .position = 60,
            .record = Record::film_compression,
            .depends = Record::film_compression,
            .built = [](const State& s) { return s.film_compression.include; },
            .make = make<FilmCompression>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // Comes before the flag is read, so a disabled effect is pushed to as well.
                    push<FilmCompression>(k, s);
                    return s.film_compression.enabled;
                },
            .switch_on = [](State& s) { s.film_compression.enabled = true; }};
}

} // namespace morvanta::effects
