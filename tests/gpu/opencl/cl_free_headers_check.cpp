// Compile-time check: the gpu/opencl headers that the rest of the system includes carry no OpenCL
// types, so only gpu/opencl itself sees the OpenCL headers.
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/device_name.h"
#include "gpu/opencl/driver_leftovers.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/impl_command.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/impl_gpu_library_cache.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"

#if defined(CL_SUCCESS) || defined(CL_TARGET_OPENCL_VERSION)
#error "a header meant to be free of OpenCL types includes the OpenCL headers"
#endif
