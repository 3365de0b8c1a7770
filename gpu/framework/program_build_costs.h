// What each kernel of the embedded program costs to build, which the program's split into parts
// is balanced by.
#pragma once

#include "gpu/opencl/program_source.h"

namespace morvanta {

// CPU-ms of each kernel's build alone on the CPU device (its part's shared text, about 0.8 s,
// taken off). Only the proportions matter; a kernel missing here weighs its text's length,
// about what a plain kernel costs.
const impl::BuildCosts& program_build_costs();

} // namespace morvanta
