// The film chain's row of the film gate (its class lives in film/overscan).
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect overscan_row();

} // namespace morvanta::effects
