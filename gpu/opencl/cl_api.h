// The one place the OpenCL API is included; every OpenCL call of the system is behind gpu/opencl.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#include <CL/cl.h>
