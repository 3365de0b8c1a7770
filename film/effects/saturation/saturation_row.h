// The film chain's row of the print saturation.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect saturation_row();

} // namespace morvanta::effects
