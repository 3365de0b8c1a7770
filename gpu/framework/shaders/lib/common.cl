// The declarations every device file needs first: language setup, colour constants, the types
// shared with the host and the device-only types.
#include "gpu/framework/shaders/lib/opencl/opencl.cl"
#include "gpu/framework/shaders/lib/constants.cl"
#include "gpu/framework/shaders/lib/types.cl"
#include "gpu/framework/shaders/lib/opencl/opencl_types.cl"
