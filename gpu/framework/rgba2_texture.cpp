/*
 * Uploads float pixels by one of two routes: a direct copy when a device buffer already has the
 * texture's layout, or a kernel run over a buffer in the remaining cases. The constructor uploads
 * at once through set(), which can be called again for another image. Precision and kernel are
 * fixed at construction and steer the route on each call.
 */
#include "gpu/framework/rgba2_texture.h"

#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta {

Rgba2Texture::Rgba2Texture(const void* command_queue, const float* rgba, std::size_t width,
                           std::size_t height, bool is_device_buffer, bool half_float,
                           const std::string& kernel_name, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path)
    , m_halfFloat(half_float)
    , m_customKernel(kernel_name != kKernelName) {
    set(rgba, width, height, is_device_buffer);
}

void Rgba2Texture::set(const float* rgba, std::size_t width, std::size_t height,
                       bool is_device_buffer) {
    m_width = width;
    m_height = height;
    m_isDeviceBuffer = is_device_buffer;
    // After construction with a null image, get_texture() returns null until a later set()
    // supplies pixels.
    if (!rgba) {
        return;
    }

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format =
        m_halfFloat ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    desc.type = TextureDesc::Type::texture2D;
    // The input is 32-bit floats even when the texture is half float, so 1920x1080 needs 33177600
    // bytes either way.
    const std::size_t length = width * height * 4 * sizeof(float);

    std::shared_ptr<MemoryHolder> device_buffer;
    if (is_device_buffer) {
        // Here the pointer is a buffer handle and not an address of floats, so it must not be
        // dereferenced.
        device_buffer = MemoryHolder::Make(get_command_queue(), static_cast<const void*>(rgba));
        // The kernel or the copy would read past its end.
        if (device_buffer->get_length() < length) {
            throw std::runtime_error("Unable to upload " + std::to_string(width) + "x" +
                                     std::to_string(height) + " texels from a device buffer of " +
                                     std::to_string(device_buffer->get_length()) + " bytes");
        }
    }

    // A direct copy cannot convert floats to halves or run a custom kernel, so those cases go on
    // to the kernel below.
    if (!m_customKernel && !m_halfFloat && is_device_buffer) {
        m_texture = TextureHolder::Make(get_command_queue(), desc, rgba, true);
        return;
    }

    std::shared_ptr<TextureHolder> texture = TextureHolder::Make(get_command_queue(), desc);
    const std::shared_ptr<MemoryHolder> staging =
        is_device_buffer ? device_buffer : MemoryHolder::Make(get_command_queue(), rgba, length, 1);
    execute([&](CommandEncoder& encoder) {
        encoder.set(staging, 0);
        encoder.set(texture, 1);
        return CommandEncoder::Size::from_texture(texture);
    });
    // Stored only once the kernel run has returned without throwing, so a failed upload leaves the
    // previous texture in place.
    m_texture = std::move(texture);
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const {
    return m_texture;
}

} // namespace morvanta
