// GPU library: shared device types, texel access and the standard kernels.
#include "gpu/kernels/opencl/common.cl"
#include "gpu/kernels/opencl/std_kernels.cl"
