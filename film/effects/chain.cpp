#include "film/effects/effects.h"

#include <algorithm>

namespace morvanta::effects {

std::vector<Effect> by_position(std::vector<Effect> rows) {
    std::ranges::stable_sort(rows, {}, &Effect::position);
    return rows;
}

int chain_halo(const State& state, int width, int height) {
    int halo = 0;
    for (const Effect& effect : chain()) {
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
