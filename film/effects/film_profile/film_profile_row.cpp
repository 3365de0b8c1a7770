/*
 * Describes two neighbours in the film chain, the normalisation at position 150 and the profile at
 * 160, which share an id and the film record's include flag. The normalisation is only switched on
 * or off by its update, while the profile has its inputs pushed each time.
 */
#include "film/effects/film_profile/film_profile_row.h"

#include "film/effects/film_profile/film_normalize_kernel.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "gpu/framework/transform_direction.h"

#include <memory>

namespace morvanta::effects {

namespace {

// The print medium that is no medium: normalisation then follows the film stage alone.
constexpr const char* kLinearPrintMedia = "linear";

} // namespace

FilmProfileInputs inputs(For<FilmProfileKernel>, const State& s) {
    return film_profile_inputs(s);
}

Effect film_normalize_row() {
    return {.id = "film_profile",
            .name = "FilmNormalizeKernel",
            .position = 150,
            .record = Record::film,
            .depends = Record::film | Record::print_options,
            .built = [](const State& s) { return s.film.include; },
            .make = [](const Wiring& w, const State&) -> std::shared_ptr<Kernel> {
                // Source and destination start out null. The direction is settled here for the
                // kernel's lifetime, so update has nothing to push.
                return std::make_shared<FilmNormalizeKernel>(
                    w.queue, nullptr, nullptr, static_cast<bool>(MVNT_Forward), w.wait, w.library);
            },
            .initially_on = always,
            .update =
                [](Kernel&, const State& s) {
                    const auto& print = s.print_options;
                    // With the linear medium the film's flag decides alone and `normalize` is not
                    // read. With another medium `normalize` must be set and either stage enabled:
                    // film off, print on and normalize set gives true. This is why the row also
                    // depends on the print options.
                    return print.print_media.profile.id == kLinearPrintMedia
                               ? s.film.enabled
                               : s.film.profile.normalize && (s.film.enabled || print.enabled);
                }};
}

Effect film_profile_row() {
    return {.id = "film_profile",
            .name = "FilmProfileKernel",
            .position = 160,
            .record = Record::film,
            .depends = Record::film | Record::input | Outside::ProfilePackages,
            .built = [](const State& s) { return s.film.include; },
            .make = make<FilmProfileKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    push<FilmProfileKernel>(k, s);
                    return s.film.enabled;
                },
            .active = [](const State& s) { return s.film.enabled; },
            .switch_on = [](State& s) { s.film.enabled = true; }};
}

} // namespace morvanta::effects
