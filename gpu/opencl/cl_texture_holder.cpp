#include "gpu/opencl/cl_texture_holder.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/memory_policy.h"

#include <array>
#include <stdexcept>

namespace morvanta {

namespace opencl {
namespace {

cl_channel_type channel_type(TextureDesc::PixelFormat format) {
    switch (format) {
    case TextureDesc::PixelFormat::rgba16float:
        return CL_HALF_FLOAT;
    case TextureDesc::PixelFormat::rgba32float:
        return CL_FLOAT;
    case TextureDesc::PixelFormat::rgba8uint:
        return CL_UNSIGNED_INT8;
    case TextureDesc::PixelFormat::rgba16uint:
        return CL_UNSIGNED_INT16;
    case TextureDesc::PixelFormat::rgba32uint:
        return CL_UNSIGNED_INT32;
    }
    // Not a format: the driver refuses it with CL_INVALID_IMAGE_FORMAT_DESCRIPTOR.
    return 0;
}

cl_mem_object_type image_type(TextureDesc::Type type) {
    switch (type) {
    case TextureDesc::Type::texture1D:
        return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::Type::texture2D:
        return CL_MEM_OBJECT_IMAGE2D;
    case TextureDesc::Type::texture3D:
        return CL_MEM_OBJECT_IMAGE3D;
    }
    // Not a type: the driver refuses it with CL_INVALID_IMAGE_DESCRIPTOR.
    return 0;
}

// The whole image, as the image type counts its extents.
std::array<size_t, 3> region_of(const TextureDesc& desc) {
    switch (desc.type) {
    case TextureDesc::Type::texture1D:
        return {desc.width, 1, 1};
    case TextureDesc::Type::texture2D:
        return {desc.width, desc.height, 1};
    default:
        return {desc.width, desc.height, desc.depth};
    }
}

std::string creation_failure(cl_int status) {
    return "Unable to create texture: " + std::to_string(status);
}

} // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc,
                             const void* from_memory, bool is_device_buffer)
    : Context(static_cast<cl_command_queue>(const_cast<void*>(command_queue)))
    , m_desc(desc) {
    const cl_image_format format{CL_RGBA, channel_type(desc.pixel_format)};
    cl_image_desc image{};
    image.image_type = image_type(desc.type);
    image.image_width = desc.width;
    image.image_height = desc.height;
    image.image_depth = desc.depth;

    const bool copy_host = from_memory && !is_device_buffer;
    cl_mem_flags flags = static_cast<cl_mem_flags>(desc.mem_flags & 7);
    if (prefer_shared_memory()) {
        flags |= CL_MEM_ALLOC_HOST_PTR;
    }
    if (copy_host) {
        flags |= CL_MEM_COPY_HOST_PTR;
    }
    m_image = MemHandle(clCreateImage(context, flags, &format, &image,
                                      copy_host ? const_cast<void*>(from_memory) : nullptr,
                                      &m_last_status));
    check(m_last_status, "clCreateImage", [&] { return creation_failure(m_last_status); });
    if (!is_device_buffer || !from_memory) {
        return;
    }

    const cl_mem source = static_cast<cl_mem>(const_cast<void*>(from_memory));
    cl_mem_object_type type = 0;
    m_last_status = clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof type, &type, nullptr);
    check(m_last_status, "clGetMemObjectInfo", [&] { return creation_failure(m_last_status); });
    const std::array<size_t, 3> origin{0, 0, 0};
    const std::array<size_t, 3> region = region_of(desc);
    if (type == CL_MEM_OBJECT_IMAGE2D) {
        m_last_status =
            clEnqueueCopyImage(this->command_queue, source, m_image.get(), origin.data(),
                               origin.data(), region.data(), 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueCopyImage", [&] { return creation_failure(m_last_status); });
    } else if (type == CL_MEM_OBJECT_BUFFER) {
        m_last_status =
            clEnqueueCopyBufferToImage(this->command_queue, source, m_image.get(), 0, origin.data(),
                                       region.data(), 0, nullptr, nullptr);
        check(m_last_status, "clEnqueueCopyBufferToImage",
              [&] { return creation_failure(m_last_status); });
    } else {
        throw std::runtime_error("Unable to copy image from object buffer type " +
                                 std::to_string(type));
    }
}

const void* TextureHolder::get_command_queue() const {
    return command_queue;
}

const void* TextureHolder::get_memory() {
    return m_image.get();
}

const void* TextureHolder::get_memory() const {
    return m_image.get();
}

Error TextureHolder::get_contents(void* buffer, std::size_t length) const {
    if (!buffer || length < get_length()) {
        return Error{ErrorCode::memory_transfer_failed,
                     "Texture length greater then buffer length"};
    }
    const std::array<size_t, 3> origin{0, 0, 0};
    const std::array<size_t, 3> region = region_of(m_desc);
    m_last_status = clEnqueueReadImage(command_queue, m_image.get(), CL_TRUE, origin.data(),
                                       region.data(), 0, 0, buffer, 0, nullptr, nullptr);
    if (m_last_status != CL_SUCCESS) {
        log_call_failure("Texture could not be read", m_last_status, "clEnqueueReadImage");
        return Error{ErrorCode::failed, "Texture could not be read"};
    }
    return Error{ErrorCode::ok, ""};
}

Error TextureHolder::get_contents(std::vector<float>& buffer) const {
    buffer.resize(get_length());
    return get_contents(buffer.data(), buffer.size() * sizeof(float));
}

Error TextureHolder::copy_to_buffer(const void* device_buffer) const {
    if (!device_buffer) {
        return Error{ErrorCode::memory_transfer_failed, "Target buffer is undefined"};
    }
    const std::array<size_t, 3> origin{0, 0, 0};
    const std::array<size_t, 3> region = region_of(m_desc);
    m_last_status = clEnqueueCopyImageToBuffer(
        command_queue, m_image.get(), static_cast<cl_mem>(const_cast<void*>(device_buffer)),
        origin.data(), region.data(), 0, 0, nullptr, nullptr);
    if (m_last_status != CL_SUCCESS) {
        log_call_failure("Texture could not be copied to device", m_last_status,
                         "clEnqueueCopyImageToBuffer");
        return Error{ErrorCode::failed, "Texture could not be copied to device"};
    }
    return Error{ErrorCode::ok, ""};
}

std::size_t TextureHolder::get_width() const {
    return m_desc.width;
}

std::size_t TextureHolder::get_height() const {
    return m_desc.height;
}

std::size_t TextureHolder::get_depth() const {
    return m_desc.depth;
}

std::size_t TextureHolder::get_channels() const {
    return m_desc.channels;
}

std::size_t TextureHolder::get_length() const {
    return m_desc.length();
}

TextureDesc::PixelFormat TextureHolder::get_pixel_format() const {
    return m_desc.pixel_format;
}

TextureDesc::Type TextureHolder::get_type() const {
    return m_desc.type;
}

TextureDesc TextureHolder::get_desc() const {
    return m_desc;
}

} // namespace opencl

std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue,
                                                   const TextureDesc& desc, const void* from_memory,
                                                   bool is_device_buffer) {
    try {
        return std::make_shared<opencl::TextureHolder>(command_queue, desc, from_memory,
                                                       is_device_buffer);
    } catch (const texture::memory_exception& error) {
        throw texture::memory_exception(error.what());
    } catch (const std::runtime_error& error) {
        throw texture::memory_exception(error.what());
    } catch (...) {
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

} // namespace morvanta
