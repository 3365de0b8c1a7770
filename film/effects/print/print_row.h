// The film chain's row of the print.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect print_row();

} // namespace morvanta::effects
