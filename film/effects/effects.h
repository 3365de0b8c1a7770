// The film chain: its rows, one per stage, in chain order (each written in its effect's folder,
// row.h), and what is read from all of them at once. The chain (pipeline/film_base), its warm-up
// and the "every effect on" state are made from these rows.
#pragma once

#include "film/effects/row.h"

#include <span>
#include <vector>

namespace morvanta::effects {

// Every stage, sorted by position.
std::span<const Effect> chain();

// The chain made of these rows: sorted by position, those of one position in the order given.
// Throws std::invalid_argument naming a row that names a record or outside input past the known
// ones, which no kept output could follow.
std::vector<Effect> chain_of(std::vector<Effect> rows);

// The halo a tile of a frame of width x height needs for the stages the State builds: their
// halos add up, as each reads around what the one before it spread.
int chain_halo(const State& state, int width, int height);

// Whether any effect changes the picture or the input's space differs from the reference one.
bool any_active(const State& state);

// Turns every effect of the chain on (the application starts with the film and the print off).
void switch_every_effect_on(State& state);

} // namespace morvanta::effects
