/*
 * Sizes a texture in bytes and hands its description to TextureHolder::Make as a host-memory
 * source, not a device buffer.
 */
#include "gpu/opencl/texture_desc.h"

#include "gpu/opencl/texture_holder.h"

namespace morvanta {

std::shared_ptr<TextureHolder> TextureDesc::make(const void* command_queue,
                                                 const void* from_memory) const {
    return TextureHolder::Make(command_queue, *this, from_memory, false);
}

std::size_t TextureDesc::length() const {
    // A 100 x 50 x 1 texture of four rgba16float channels takes 100 * 50 * 1 * 4 * 2 = 40000
    // bytes; a zero extent gives 0.
    return width * height * depth * channels * bytes_per_channel(pixel_format);
}

std::size_t bytes_per_channel(TextureDesc::PixelFormat format) {
    switch (format) {
    case TextureDesc::PixelFormat::rgba16float:
    case TextureDesc::PixelFormat::rgba16uint:
        return 2;
    case TextureDesc::PixelFormat::rgba32float:
    case TextureDesc::PixelFormat::rgba32uint:
        return 4;
    case TextureDesc::PixelFormat::rgba8uint:
        return 1;
    }
    return 0;
}

} // namespace morvanta
