// The declarations every device file needs first: language setup, colour constants, the types
// shared with the host and the device-only types.
#include "gpu/kernels/opencl/opencl.cl"
#include "gpu/kernels/constants.cl"
#include "gpu/kernels/types.cl"
#include "gpu/kernels/opencl/opencl_types.cl"
