// What differs between OpenCL devices and drivers, in one place. No vendor test elsewhere.
#pragma once

#include "gpu/opencl/cl_api.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvanta::opencl {

// Whether the device compiles OpenCL C of that version. Drivers of OpenCL 3.0 list their versions
// (CL_DEVICE_OPENCL_C_ALL_VERSIONS); older ones only name their highest one.
bool offers_opencl_c(cl_device_id device, int major, int minor);

// "-cl-std=CL2.0" when offered, else CL3.0, else CL1.2: the program needs 2.0 features only where
// a 3.0 driver has them optional, and CPU drivers often stop at 1.2 for the language.
std::string language_option(cl_device_id device);

// The options every program build passes after the language version.
inline constexpr const char* kProgramBuildFlags =
    "-cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";

// Where textures live on a device. Images where the device samples in hardware; buffers (a header
// and the texels, gpu/framework/shaders/lib/opencl/texture.cl) on CPU devices, whose image
// access is emulated and several times slower than plain memory. MVNT_TEXTURE_STORAGE=images or
// =buffers forces either for the process (read once), for tests and measurements.
enum class TextureStorage { images, buffers };
TextureStorage texture_storage(cl_device_id device);

// The program option that selects the storage ("-D MVNT_TEXTURE_BUFFERS" or nothing).
std::string texture_storage_option(TextureStorage storage);

// The build options of every program build: the language version, kProgramBuildFlags, then the
// texture storage option.
std::string build_options(cl_device_id device);

// Whether dispatches of one kernel with one work-group size must never be in flight on two queues
// at once. PoCL's CPU drivers load a work-group function per kernel, work-group size and grid
// width, counting its running commands, but a command's end finds the function to release by
// kernel and work-group size only: two such dispatches of different grid widths running at once
// release the wrong one, which aborts the process (pocl_release_dlhandle_cache) or unloads code
// that still runs. Read once per device.
bool keeps_kernel_dispatches_on_one_queue(cl_device_id device);

// PoCL builds a program from one of its own binaries by parsing the program's whole LLVM bitcode
// (0.4-0.7 MB a part, one part at a time per context: most of a warm start's program load), which
// it needs only to make work-group functions the binary lacks. The binary carries every kernel's
// generic one and specialisation is off (gpu_device_cache.cpp), so it never makes one. This is
// the same binary with its bitcode kept under another file name and its program folder renamed,
// so the driver finds no bitcode to parse; nullopt for any other layout, which loads as it is.
std::optional<std::vector<unsigned char>>
binary_without_bitcode(std::span<const unsigned char> binary);

// Work-group sizes below this cannot hold the 16-wide blocks of the dispatch rule (some
// embedded and software devices report 1 or 8); such kernels run in blocks of one row.
inline constexpr std::size_t kMinimumRuleBlock = 16;

// The largest work-group on CPU devices. Such a driver runs a work-group on one worker thread and
// keeps the private values of all its work-items on that thread's stack (8 MiB by default): the
// sixteen-texel colour head needs about 3 KiB per work-item without AVX-512, so groups of 4096
// overflow it, and 256 take under 1 MiB. Groups of 256 cost no measurable time there.
inline constexpr std::size_t kCpuWorkGroupItems = 256;

} // namespace morvanta::opencl
