// The film chain's row of the CA reduction.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect ca_reduction_row();

} // namespace morvanta::effects
