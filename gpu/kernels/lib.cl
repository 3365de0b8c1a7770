// GPU library: the shared device types, constants, math, texel access, bit casts, hashing and
// the standard sampling functions with the pass kernel. Every kernel of the program builds on it.
#include "gpu/kernels/common.cl"
#include "gpu/kernels/cmath.cl"
#include "gpu/kernels/opencl/common.cl"
#include "gpu/kernels/type_cast.cl"
#include "gpu/kernels/hash_utils.cl"
#include "gpu/kernels/opencl/std_kernels.cl"
#include "gpu/kernels/resample_kernels.cl"
#include "gpu/kernels/gamma.cl"
#include "gpu/kernels/clut_kernels.cl"
#include "gpu/kernels/stream_kernels.cl"
#include "gpu/kernels/histogram_kernel.cl"
