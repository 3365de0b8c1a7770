// The OpenCL texture on the context of the queue it was made on, in the storage of its device
// (quirks.h): an image object, or one buffer holding a header (width, height, depth, format as
// four ints) followed by the RGBA texels, as the program's texture layer reads it.
#pragma once

#include "gpu/opencl/context.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/quirks.h"
#include "gpu/opencl/texture_holder.h"

#include <memory>
#include <optional>

namespace morvanta::opencl {

// Bytes in front of the texels of a texture buffer.
inline constexpr std::size_t kTextureHeaderSize = 16;

// Whether the buffer is a texture's, with the texture's type; any thread. Texture buffers are not
// plain buffers: their texels start after the header.
std::optional<TextureDesc::Type> texture_buffer_type(cl_mem memory);

// The texels of a 2D texture whose memory is the host's (a buffer of a few megabytes and more on
// a device that shares the host's memory), mapped for reading in place: rows of width texels, no
// gaps, in its format. The pointer holds the texture, so a pool cannot hand it out, and its
// queue; the last copy to go, on any thread, ends the map before the texture is let go. Null
// where the host would get a copy (images, a device of its own memory, a buffer the driver
// allocated): read the texture back then. Waits for the queue's work; a failed map throws
// std::runtime_error.
std::shared_ptr<const void>
map_host_texels(const std::shared_ptr<morvanta::TextureHolder>& texture);

struct TextureHolder : morvanta::TextureHolder, Context {
    // Creation failures throw std::runtime_error; TextureHolder::Make turns them into
    // texture::memory_exception.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                  bool is_device_buffer);
    // In the given storage, whatever the device's (the tests compare the two).
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                  bool is_device_buffer, TextureStorage storage);
    ~TextureHolder() override;
    TextureHolder(const TextureHolder&) = delete;
    TextureHolder& operator=(const TextureHolder&) = delete;

    const void* get_command_queue() const override;
    const void* get_memory() override;
    const void* get_memory() const override;
    Error get_contents(void* buffer, std::size_t length) const override;
    Error get_contents(std::vector<float>& buffer) const override;
    Error copy_to_buffer(const void* device_buffer) const override;
    Error set_contents(const void* buffer, std::size_t length) override;
    std::size_t get_width() const override;
    std::size_t get_height() const override;
    std::size_t get_depth() const override;
    std::size_t get_channels() const override;
    std::size_t get_length() const override;
    TextureDesc::PixelFormat get_pixel_format() const override;
    TextureDesc::Type get_type() const override;
    TextureDesc get_desc() const override;
    void set_label(const std::string& label) override;

    // The status of the last OpenCL call for this texture (creation, reads, copies).
    cl_int last_status() const { return m_last_status; }
    TextureStorage storage() const { return m_storage; }

private:
    void make_image(const void* from_memory, bool is_device_buffer);
    void make_buffer(const void* from_memory, bool is_device_buffer);
    void forget_buffer();
    // The kind of object a device copy comes from.
    cl_mem_object_type memory_type(cl_mem source);
    // The blocking transfer of every texel between `host` and the texture, either way.
    Error move_texels(void* host, bool into_texture) const;
    // Bytes of the RGBA texels (the whole image region, as images count it).
    std::size_t texel_bytes() const;

    mutable cl_int m_last_status = CL_SUCCESS;
    TextureDesc m_desc;
    TextureStorage m_storage;
    MemHandle m_image;
};

} // namespace morvanta::opencl
