// Uploads a float RGBA image (rows of width texels, four floats a texel, no gaps) from host
// memory or from an OpenCL buffer into a new 2D texture, rgba32float or rgba16float.
#pragma once

#include "gpu/framework/function.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class Rgba2Texture : public Function {
public:
    static constexpr const char* kKernelName = "kernel_buffer_to_texture";

    // With `is_device_buffer`, `rgba` is an OpenCL buffer (cl_mem) of at least width x height
    // texels. Any kernel name but kKernelName is a custom upload kernel with the same arguments.
    Rgba2Texture(const void* command_queue, const float* rgba, std::size_t width,
                 std::size_t height, bool is_device_buffer, bool half_float,
                 const std::string& kernel_name, bool wait_until_completed,
                 const std::string& library_path);

    // Makes a new texture from the pixels; a null `rgba` keeps the previous one. Throws
    // texture::memory_exception when the texture cannot be made and std::runtime_error when the
    // staging buffer or the kernel fails or a device buffer is smaller than the image.
    void set(const float* rgba, std::size_t width, std::size_t height, bool is_device_buffer);

    virtual std::shared_ptr<TextureHolder> get_texture() const;

private:
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::shared_ptr<TextureHolder> m_texture;
    bool m_isDeviceBuffer = false;
    bool m_halfFloat = false;
    bool m_customKernel = false;
};

} // namespace morvanta
