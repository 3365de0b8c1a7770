// The film chain's row of the mixer of both glows.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect halation_bloom_row();

} // namespace morvanta::effects
