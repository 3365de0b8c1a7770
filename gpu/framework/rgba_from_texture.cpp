/*
 * Brings texture contents back as floats or bytes, by direct copy or through a transfer kernel.
 * Null arguments are rejected before any transfer, and reported errors end in an exception through
 * fail(). RgbaFromTexture does its single read inside the constructor, choosing the route from the
 * target kind, the kernel and the pixel format. Bgr8FromTexture is meant to be kept: its read()
 * can be called repeatedly and reuses one device buffer.
 */
#include "gpu/framework/rgba_from_texture.h"

#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta {
namespace {

[[noreturn]] void fail(const Error& error) {
    throw std::runtime_error("Unable to read texture back: " + error.message() +
                             " (code: " + std::to_string(error.code.value()) + ")");
}

// Turns a returned error status into an exception; a zero code means success and passes through.
void check(const Error& error) {
    if (error.code) {
        fail(error);
    }
}

// Counts 16 bytes per texel whatever the texture's own format: a 100x100 half-float texture
// occupies 80000 bytes but needs 160000 here.
std::size_t rgba_length(const TextureHolder& source) {
    return source.get_width() * source.get_height() * source.get_depth() * 4 * sizeof(float);
}

Error too_small() {
    return Error{ErrorCode::memory_transfer_failed, "Texture length greater then buffer length"};
}

} // namespace

// The unknown length is the largest size_t, so the comparisons of length with the needed size
// never fail for it. A device buffer is still measured by its own length.
RgbaFromTexture::RgbaFromTexture(const void* command_queue, float* rgba,
                                 const std::shared_ptr<TextureHolder>& source,
                                 bool is_device_buffer, bool use_kernel,
                                 const std::string& kernel_name, bool wait_until_completed,
                                 const std::string& library_path)
    : RgbaFromTexture(command_queue, rgba, kUnknownLength, source, is_device_buffer, use_kernel,
                      kernel_name, wait_until_completed, library_path) {}

RgbaFromTexture::RgbaFromTexture(const void* command_queue, float* rgba, std::size_t length,
                                 const std::shared_ptr<TextureHolder>& source,
                                 bool is_device_buffer, bool use_kernel,
                                 const std::string& kernel_name, bool wait_until_completed,
                                 const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path)
    , m_isDeviceBuffer(is_device_buffer)
    , m_useKernel(use_kernel)
    , m_customKernel(kernel_name != kKernelName) {
    // The members that read() consults are already initialised here. If it throws, construction
    // fails and no reader object exists.
    read(rgba, length, source);
}

void RgbaFromTexture::read(float* rgba, std::size_t length,
                           const std::shared_ptr<TextureHolder>& source) {
    if (!source) {
        fail(Error{ErrorCode::memory_transfer_failed, "Source texture is undefined"});
    }
    if (!rgba) {
        fail(Error{ErrorCode::memory_transfer_failed, "Target buffer is undefined"});
    }
    if (!m_isDeviceBuffer) {
        read_host(rgba, length, source);
        return;
    }

    // For a device target the pointer is the buffer handle, which this holder wraps so that its
    // real size can be queried.
    const std::shared_ptr<MemoryHolder> target =
        MemoryHolder::Make(get_command_queue(), static_cast<const void*>(rgba));
    const bool by_kernel = m_customKernel || m_useKernel;
    // The kernel writes four full floats per texel, while a plain copy moves the texture's bytes
    // as they are, so the required size depends on the route.
    const std::size_t needed = by_kernel ? rgba_length(*source) : source->get_length();
    // Both limits count: the buffer's actual size and the length the caller stated.
    if (target->get_length() < needed || length < needed) {
        fail(too_small());
    }
    if (by_kernel) {
        run_kernel(*this, source, target);
        return;
    }
    check(source->copy_to_buffer(rgba));
}

void RgbaFromTexture::read_host(float* rgba, std::size_t length,
                                const std::shared_ptr<TextureHolder>& source) {
    switch (source->get_pixel_format()) {
    case TextureDesc::PixelFormat::rgba32float:
        // The sentinel must not reach the transfer as a byte count, so the texture's own length
        // stands in for it.
        check(source->get_contents(rgba, length == kUnknownLength ? source->get_length() : length));
        return;
    case TextureDesc::PixelFormat::rgba16float: {
        // Half floats are widened on the device, by the standard kernel whatever this one is.
        const std::size_t needed = rgba_length(*source);
        if (length < needed) {
            fail(too_small());
        }
        // The kernel can only write to a device buffer, so the floats land in this one first and
        // are then copied to host memory.
        const std::shared_ptr<MemoryHolder> staging =
            MemoryHolder::Make(get_command_queue(), nullptr, needed, 1);
        // A custom kernel's output layout is not known to be plain RGBA floats, so a temporary
        // standard function replaces it; otherwise this object runs itself and builds nothing
        // extra.
        if (m_customKernel) {
            Function standard(get_command_queue(), kKernelName, get_wait_completed(),
                              get_library_path());
            run_kernel(standard, source, staging);
        } else {
            run_kernel(*this, source, staging);
        }
        check(staging->get_contents(rgba, needed));
        return;
    }
    default:
        fail(Error{ErrorCode::not_supported_format,
                   "Only float textures can be read as float RGBA"});
    }
}

// The function is a parameter so that the reader itself and the temporary standard kernel share
// the same argument order. One work-item is dispatched per source texel.
void RgbaFromTexture::run_kernel(Function& function, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<MemoryHolder>& target) {
    // The transfer kernels take 2D images; a device may not refuse another kind.
    if (source->get_type() != TextureDesc::Type::texture2D) {
        fail(Error{ErrorCode::not_supported_format,
                   "Only 2D textures can be read back through a kernel"});
    }
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(target, 1);
        return CommandEncoder::Size::from_texture(source);
    });
}

// The wait flag is off because read() ends in a transfer that waits for the kernel anyway.
Bgr8FromTexture::Bgr8FromTexture(const void* command_queue, const std::string& library_path)
    : Function(command_queue, kKernelName, false, library_path) {}

void Bgr8FromTexture::read(const std::shared_ptr<TextureHolder>& source, std::uint8_t* bytes,
                           std::size_t length) {
    if (!source) {
        fail(Error{ErrorCode::memory_transfer_failed, "Source texture is undefined"});
    }
    if (!bytes) {
        fail(Error{ErrorCode::memory_transfer_failed, "Target buffer is undefined"});
    }
    if (source->get_type() != TextureDesc::Type::texture2D) {
        fail(Error{ErrorCode::not_supported_format, "Only 2D textures can be read back as bytes"});
    }
    // Three bytes per texel without row padding: 1920x1080 needs 6220800.
    const std::size_t needed = source->get_width() * source->get_height() * 3;
    if (length < needed) {
        fail(too_small());
    }
    // Reuse needs an exact match in bytes, so images of different shape but equal area share the
    // buffer. The old buffer is released before the new one is made, so this object does not hold
    // both at once.
    if (!m_bytes || m_bytes->get_length() != needed) {
        m_bytes.reset();
        m_bytes = MemoryHolder::Make(get_command_queue(), nullptr, needed, 1);
    }
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        // Rounding up covers a partial last group: 1920 texels give 120 items a row, 100 give 7.
        encoder.set(m_bytes, 1);
        // Sixteen texels a work-item.
        return CommandEncoder::Size{(source->get_width() + 15) / 16, source->get_height(), 1};
    });
    // The read waits for the kernel: the queue keeps the order.
    check(m_bytes->get_contents(bytes, needed));
}

} // namespace morvanta
