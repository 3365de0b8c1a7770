// Reads a texture back into a float RGBA image (rows of width texels, four floats a texel, no
// gaps) in host memory or in an OpenCL buffer. The whole read happens in the constructor, and a
// read that did not complete throws: an image that was not read back is never handed on.
#pragma once

#include "gpu/framework/function.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

namespace morvanta {

class RgbaFromTexture : public Function {
public:
    static constexpr const char* kKernelName = "kernel_texture_to_buffer";

    // The target holds the whole texture as float RGBA (width x height x depth x 16 bytes).
    // With `is_device_buffer`, `rgba` is an OpenCL buffer (cl_mem), filled by the kernel when
    // `use_kernel` is set or the kernel is a custom one, else by a plain copy of the texture's
    // bytes. Host memory is read directly from an rgba32float texture and through the kernel
    // from an rgba16float one. Throws std::runtime_error when the read fails.
    RgbaFromTexture(const void* command_queue, float* rgba,
                    const std::shared_ptr<TextureHolder>& source, bool is_device_buffer,
                    bool use_kernel, const std::string& kernel_name, bool wait_until_completed,
                    const std::string& library_path);
    // The same with the target's length in bytes: a target smaller than the image throws
    // (code 603) before anything is read.
    RgbaFromTexture(const void* command_queue, float* rgba, std::size_t length,
                    const std::shared_ptr<TextureHolder>& source, bool is_device_buffer,
                    bool use_kernel, const std::string& kernel_name, bool wait_until_completed,
                    const std::string& library_path);

private:
    // The caller of the first constructor vouches for the target's length.
    static constexpr std::size_t kUnknownLength = std::numeric_limits<std::size_t>::max();

    void read(float* rgba, std::size_t length, const std::shared_ptr<TextureHolder>& source);
    void read_host(float* rgba, std::size_t length, const std::shared_ptr<TextureHolder>& source);
    void run_kernel(Function& function, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<MemoryHolder>& target);

    bool m_isDeviceBuffer = false;
    bool m_useKernel = false;
    bool m_customKernel = false;
};

} // namespace morvanta
