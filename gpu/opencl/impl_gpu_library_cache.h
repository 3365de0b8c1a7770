// Building the one OpenCL program and keeping its binary in the on-disk cache (gpu_cache of the
// data root): one file per program text and device, "<text hash, 16 hex digits>_<device name
// hash, hex>", holding the binary behind a header that names its whole build identity and lets
// damaged files be told apart. Takes no lock: files are replaced by rename, and the callers
// guard one build per context and program.
#pragma once

#include <string>

namespace morvanta::opencl {
struct Context;
class ProgramHandle;
} // namespace morvanta::opencl

namespace morvanta::impl {

struct GPULibraryCache {
    explicit GPULibraryCache(opencl::Context& context);

    // Whether a cache file for the text and this device holds a binary of this build identity. An
    // empty text is looked up by name, which fails.
    bool has_cache(const std::string& text);

    // Builds the text on the device and stores the binary (a temporary file, then a rename).
    // False when the queue has no device or the cache file could not be written; OpenCL failures
    // throw std::runtime_error carrying the build log.
    bool compile(const std::string& text);

    // A built program: from the cache file when it holds this identity's binary, else built once
    // from the text, whose binary then replaces the file.
    opencl::ProgramHandle create_program(const std::string& text, const std::string& library_path,
                                         const std::string& kernel_name);

    // The text hash, build options, platform and driver versions, device name and vendor, and the
    // CPU driver's chosen instruction-set variant when its environment names one.
    std::string build_identity(const std::string& text);
    std::string cache_file_name(const std::string& text);
    std::string cache_file_path(const std::string& text);
    // CL_DEVICE_NAME of the context's device.
    std::string device_name();
    // The CPU driver's instruction-set variant as its environment chooses it
    // (POCL_LLVM_CPU_NAME, POCL_KERNELLIB_NAME), empty when it runs the host's own; the device
    // name carries the CPU name but not the kernel library.
    static std::string driver_variant();

    // A program text linked into the running program as the symbols `name` and `name`_len.
    static std::string embedded_source_by_name(const std::string& name);

    opencl::Context& context;
};

} // namespace morvanta::impl
