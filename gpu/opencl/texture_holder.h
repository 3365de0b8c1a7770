// A GPU texture: an image of four channels made from a TextureDesc, owned through a shared
// pointer. Reads back to the host report failures as Error values; creation throws
// texture::memory_exception. No lock: one texture is used by one thread at a time. The crop,
// flip and quarter-turn copies run kernels of the editor's program
// (gpu/framework/shaders/generic/ResampleKernel.cl), so gpu_framework defines them
// (texture_geometry.cpp).
#pragma once

#include "core/states/error.h"
#include "gpu/opencl/texture_desc.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace morvanta {

// A bit set: 1 mirrors left to right, 2 top to bottom, 3 both, 0 copies.
enum FlipMode : int {
    FlipNone = 0,
    FlipHorizontal = 1,
    FlipVertical = 2,
    FlipBoth = 3,
};

enum Rotate90Mode : int {
    Rotate90None = 0,
    Rotate90CounterClockwise = 1,
    Rotate90Clockwise = 2,
};

struct TextureHolder : std::enable_shared_from_this<TextureHolder> {
    // With `from_memory` null the content is undefined; with host texels (tightly packed) they are
    // copied in; with `is_device_buffer`, `from_memory` is an OpenCL buffer or 2D image whose
    // content is copied in on the queue.
    static std::shared_ptr<TextureHolder> Make(const void* command_queue, const TextureDesc& desc,
                                               const void* from_memory = nullptr,
                                               bool is_device_buffer = false);

    // New 2D textures made from a 2D source on its queue by one kernel that is only enqueued;
    // later work on the queue sees the result. Without a format the source's is kept. A null or
    // not 2D source throws std::invalid_argument.
    //
    // Removes floor(width x left) columns on the left and so on. Null when nothing would be
    // left or a fraction lies outside [0, 1].
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom,
                                               TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source,
                                               float left, float right, float top, float bottom);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode, TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source,
                                               FlipMode mode);
    // Width and height swap for a quarter turn; any other mode copies.
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode,
                                                   TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                   Rotate90Mode mode);

    virtual ~TextureHolder() = default;
    virtual const void* get_command_queue() const = 0;
    virtual const void* get_memory() = 0;
    virtual const void* get_memory() const = 0;
    // Blocking read of the whole image: 603 when `length` is too small, 400 when the read fails.
    virtual Error get_contents(void* buffer, std::size_t length) const = 0;
    // Resizes to get_length() elements (one per byte), then reads into the front.
    virtual Error get_contents(std::vector<float>& buffer) const = 0;
    // Blocking write of the whole image from host texels (tightly packed, in its format) into
    // its existing memory: no new pages are touched. 603 when `length` is too small, 400 when
    // the write fails; the texture is unchanged then.
    virtual Error set_contents(const void* buffer, std::size_t length) = 0;
    // Enqueues a copy of the whole image into an OpenCL buffer, without waiting.
    virtual Error copy_to_buffer(const void* device_buffer) const = 0;
    virtual std::size_t get_width() const = 0;
    virtual std::size_t get_height() const = 0;
    virtual std::size_t get_depth() const = 0;
    virtual std::size_t get_channels() const = 0;
    virtual std::size_t get_length() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc get_desc() const = 0;
    // For a texture handed to another use (a pool's), so that it is named after that use.
    virtual void set_label(const std::string& /*label*/) {}
};

} // namespace morvanta
