// The OpenCL texture: an image object on the context of the queue it was made on.
#pragma once

#include "gpu/opencl/context.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/texture_holder.h"

namespace morvanta::opencl {

struct TextureHolder : morvanta::TextureHolder, Context {
    // Creation failures throw std::runtime_error; TextureHolder::Make turns them into
    // texture::memory_exception.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                  bool is_device_buffer);

    const void* get_command_queue() const override;
    const void* get_memory() override;
    const void* get_memory() const override;
    Error get_contents(void* buffer, std::size_t length) const override;
    Error get_contents(std::vector<float>& buffer) const override;
    Error copy_to_buffer(const void* device_buffer) const override;
    std::size_t get_width() const override;
    std::size_t get_height() const override;
    std::size_t get_depth() const override;
    std::size_t get_channels() const override;
    std::size_t get_length() const override;
    TextureDesc::PixelFormat get_pixel_format() const override;
    TextureDesc::Type get_type() const override;
    TextureDesc get_desc() const override;

    // The status of the last OpenCL call for this texture (creation, reads, copies).
    cl_int last_status() const { return m_last_status; }

private:
    mutable cl_int m_last_status = CL_SUCCESS;
    TextureDesc m_desc;
    MemHandle m_image;
};

} // namespace morvanta::opencl
