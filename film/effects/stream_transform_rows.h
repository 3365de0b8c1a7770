// The film chain's rows of the input and output transforms (the class lives in gpu/framework).
#pragma once

#include "film/effects/row.h"

namespace morvanta::effects {

Effect input_transform_row();
Effect output_transform_row();

} // namespace morvanta::effects
