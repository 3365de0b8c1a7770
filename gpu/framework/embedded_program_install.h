// Hands the program the editor carries, and the data root's gpu_cache folder, to the OpenCL back
// end. Every Function, GPULibraryCache and the device manager call it first; calling it again
// does nothing.
#pragma once

namespace morvanta {

void install_embedded_program();

} // namespace morvanta
