// The film chain's row of the expand.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect expand_row();

} // namespace morvanta::effects
