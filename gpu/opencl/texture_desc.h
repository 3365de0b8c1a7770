// Descriptor of a GPU texture: extent, channels, pixel format, dimensionality and access bits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

struct TextureHolder;

struct TextureDesc {
    enum class PixelFormat : int {
        rgba16float = 0,
        rgba32float = 1,
        rgba8uint = 2,
        rgba16uint = 3,
        rgba32uint = 4,
    };
    enum class Type : int {
        texture1D = 0,
        texture2D = 1,
        texture3D = 2,
    };

    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 1;
    std::size_t channels = 4;
    PixelFormat pixel_format = PixelFormat::rgba32float;
    Type type = Type::texture2D;
    // 1 read-write, 2 write-only, 4 read-only; higher bits never reach the image.
    int mem_flags = 1;
    // For diagnostics only; never sent to the device and not compared.
    std::string label;

    // TextureHolder::Make on the queue, with host texels to copy in or null.
    std::shared_ptr<TextureHolder> make(const void* command_queue, const void* from_memory) const;

    // Bytes of the whole texture.
    std::size_t length() const;

    friend bool operator==(const TextureDesc& a, const TextureDesc& b) {
        return a.width == b.width && a.height == b.height && a.depth == b.depth &&
               a.channels == b.channels && a.pixel_format == b.pixel_format && a.type == b.type &&
               a.mem_flags == b.mem_flags;
    }
};

// Bytes of one channel of the format; 0 for values outside the enumeration.
std::size_t bytes_per_channel(TextureDesc::PixelFormat format);

} // namespace morvanta
