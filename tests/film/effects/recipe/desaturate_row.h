// The test effect's row of the film chain.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect desaturate_row();

} // namespace morvanta::effects
