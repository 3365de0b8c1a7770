/*
 * Describes the film damage to the film chain as the stage at position 210. It depends on the
 * frozen damage outside the State as well as on its own record, and it takes the gate mask as a
 * side input.
 */
#include "film/effects/damage/damage_row.h"

#include "film/effects/damage/film_damage_kernel.h"

namespace morvanta::effects {

const states::FilmDamage& inputs(For<FilmDamageKernel>, const State& s) {
    return s.film_damage;
}

Effect damage_row() {
    return {.id = "damage",
            .name = "FilmDamageKernel",
            .position = 210,
            .record = Record::film_damage,
            .depends = Record::film_damage | Outside::FrozenDamage,
            .built = [](const State& s) { return s.film_damage.include; },
            .make = make<FilmDamageKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // The record is pushed before the flag is returned, so a disabled stage still
                    // receives its latest settings.
                    push<FilmDamageKernel>(k, s);
                    return s.film_damage.enabled;
                },
            .switch_on = [](State& s) { s.film_damage.enabled = true; },
            .region = Region::Effect,
            .reads = SideInput::GateMask,
            .take = take_gate_mask<FilmDamageKernel>};
}

} // namespace morvanta::effects
