// The film chain's row of the camera profile.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect camera_profile_row();

} // namespace morvanta::effects
