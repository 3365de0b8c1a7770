// The film chain's row of the white balance.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect white_balance_row();

} // namespace morvanta::effects
