// The film chain's row of the bloom.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect bloom_row();
// Its halo on a frame of width x height; the mixer of both glows reads it too.
int bloom_halo(const State& s, int width, int height);

} // namespace morvanta::effects
