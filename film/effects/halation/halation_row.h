// The film chain's row of the halation.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect halation_row();
// Its halo on a frame of width x height; the mixer of both glows reads it too.
int halation_halo(const State& s, int width, int height);

} // namespace morvanta::effects
