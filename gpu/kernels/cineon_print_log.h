// The Cineon film-log colour space "cineon_print_log": the built-in tables as its transform LUT
// (forward: film log to working encoding; inverse: working encoding to film log), no curves.
// Built once on first use and kept for the life of the process; any thread may read it.
#pragma once

#include "core/states/color_space.h"

namespace morvanta::kernels {

const states::ColorSpace& cineon_print_log();

} // namespace morvanta::kernels
