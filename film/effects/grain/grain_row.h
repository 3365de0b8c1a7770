// The film chain's rows of the film grain and the scan grain.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect film_grain_row();
Effect scan_grain_row();

} // namespace morvanta::effects
