// The film chain's rows of the print profile and the print-log transform.
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect print_profile_row();
Effect print_log_row();

} // namespace morvanta::effects
