// Reads a texture back into a float RGBA image (rows of width texels, four floats a texel, no
// gaps) in host memory or in an OpenCL buffer, or as the view's 8-bit BGR bytes. A read that did
// not complete throws: an image that was not read back is never handed on.
#pragma once

#include "gpu/framework/function.h"

#include <cstddef>
#include <cstdint>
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

// Reads a 2D texture back as blue, green and red bytes per texel, rows of width texels without
// gaps (a continuous CV_8UC3 image): each value x 255 rounded half to even and saturated, NaN and
// values from 2^31 / 255 up 0, as OpenCV's conversion of floats to 8 bits gives. The bytes are
// made on the device, so a quarter of the floats' bytes cross. The device buffer is kept for the
// next read of the same size. One thread at a time.
class Bgr8FromTexture : public Function {
public:
    static constexpr const char* kKernelName = "kernel_texture_to_bgr8";

    Bgr8FromTexture(const void* command_queue, const std::string& library_path);

    // Throws std::runtime_error when the read fails, and before anything is read when the texture
    // is not 2D or `length` is below width x height x 3.
    void read(const std::shared_ptr<TextureHolder>& source, std::uint8_t* bytes,
              std::size_t length);

private:
    std::shared_ptr<MemoryHolder> m_bytes;
};

} // namespace morvanta
