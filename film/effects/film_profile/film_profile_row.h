// The film chain's rows of the film's normalisation and its profile.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect film_normalize_row();
Effect film_profile_row();

} // namespace morvanta::effects
