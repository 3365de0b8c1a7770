// The program the editor carries, with the data root's gpu_cache folder, as the OpenCL back end
// takes it: every Function, GPULibraryCache and the device manager's program load hand it down.
#pragma once

#include "gpu/opencl/program_source.h"

#include <memory>

namespace morvanta {

// Made on first use and shared from then on: the text is long, and it and its hash never change
// while the program runs.
const std::shared_ptr<const impl::ProgramSource>& embedded_program_source();

} // namespace morvanta
