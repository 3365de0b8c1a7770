// Language setup for OpenCL C 1.2, 2.0 and 3.0 alike. The text is expanded by the host
// preprocessor first, so nothing here may depend on the OpenCL version macros.

// The LUT kernels write 3D images: an extension in 1.2, core in 2.0, a feature in 3.0. The pragma
// is required by 1.2 and accepted (without effect) by the later versions.
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

// The library overloads its functions by argument type, as the built-in functions are.
#define MVNT_OVERLOAD __attribute__((overloadable))
