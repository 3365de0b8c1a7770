// The film chain's row of the source boost.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect source_boost_row();

} // namespace morvanta::effects
