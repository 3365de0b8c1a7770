// The film chain's row of the colour head.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect color_head_row();

} // namespace morvanta::effects
