// The film chain's row of the film damage.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect damage_row();

} // namespace morvanta::effects
