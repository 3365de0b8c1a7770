// The film chain's row of the vignette.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect vignette_row();

} // namespace morvanta::effects
