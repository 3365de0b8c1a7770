/*
 * Checks and orders the rows of the film chain and answers questions that concern all of them
 * together. chain_of prepares the table that chain() hands out, and the other functions walk that
 * table, testing a row's optional callbacks before calling them.
 */
#include "film/effects/effects.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvanta::effects {

namespace {

// Builds a mask of the valid low bits and rejects a set with a bit above them. With a count of 3
// the mask is 0b111, so 0b101 passes and 0b1000 does not.
bool known(Depends set) {
    constexpr std::uint32_t records = (std::uint32_t{1} << kRecordCount) - 1;
    constexpr std::uint32_t outside = (std::uint32_t{1} << kOutsideCount) - 1;
    return (set.records & ~records) == 0 && (set.outside & ~outside) == 0;
}

} // namespace

std::vector<Effect> chain_of(std::vector<Effect> rows) {
    for (const Effect& row : rows) {
        if (!known(row.record) || !known(row.depends) || !known(row.made_from)) {
            throw std::invalid_argument("the film chain's row " + std::string(row.name) +
                                        " names an unknown record or outside input");
        }
    }
    std::ranges::stable_sort(rows, {}, &Effect::position);
    return rows;
}

int chain_halo(const State& state, int width, int height) {
    int halo = 0;
    for (const Effect& effect : chain()) {
        // built is called untested, so a row that sets halo must set built too. Stages with halos
        // of 12 and 5 give 17.
        if (effect.halo && effect.built(state)) {
            halo += effect.halo(state, width, height);
        }
    }
    return halo;
}

bool any_active(const State& state) {
    return std::ranges::any_of(chain(),
                               [&](const Effect& e) { return e.active && e.active(state); });
}

void switch_every_effect_on(State& state) {
    for (const Effect& effect : chain()) {
        if (effect.switch_on) {
            effect.switch_on(state);
        }
    }
}

} // namespace morvanta::effects
