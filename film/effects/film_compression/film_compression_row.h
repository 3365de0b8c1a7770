// The film chain's row of the film compression.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect film_compression_row();

} // namespace morvanta::effects
