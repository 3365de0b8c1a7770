// The whole-texture copies of TextureHolder: they run the program's kernels, which the OpenCL
// back end does not carry, so they are defined here.
#include "gpu/framework/function.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/texture_holder.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvanta {
namespace {

// A null or non-2D source ends here with std::invalid_argument, whose text starts with the
// operation's name. The check has to come before the first use of `source`, which run() and the
// shorter overloads dereference without looking.
void require_2d(const std::shared_ptr<TextureHolder>& source, const char* operation) {
    if (!source || source->get_type() != TextureDesc::Type::texture2D) {
        throw std::invalid_argument(std::string(operation) + " takes a 2D texture");
    }
}

// Runs the kernel once over a new destination: argument 0 the source, 1 the destination, then
// the kernel's own.
std::shared_ptr<TextureHolder> run(const std::shared_ptr<TextureHolder>& source,
                                   const TextureDesc& desc, const char* kernel_name,
                                   const std::function<void(CommandEncoder&)>& own_arguments) {
    const void* queue = source->get_command_queue();
    Function function(queue, kernel_name, false, "");
    std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, desc);
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        own_arguments(encoder);
        // The work size comes from the destination, so a crop or a quarter turn covers the extents
        // of its output, not those of its input.
        return CommandEncoder::Size::from_texture(destination);
    });
    return destination;
}

} // namespace

// The four amounts are fractions of the width or height to take off each side, not texel
// positions. A 200 x 100 source with left 0.25 and top 0.5 loses 50 columns and 50 rows and gives
// 150 x 50. Four zeros still make a full-size copy in `format`.
std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source,
                                                   float left, float right, float top, float bottom,
                                                   TextureDesc::PixelFormat format) {
    require_2d(source, "Crop");
    for (const float fraction : {left, right, top, bottom}) {
        // The negated test refuses NaN along with negative numbers; `fraction < 0.0f` would let
        // NaN through to the integer cast.
        if (!(fraction >= 0.0f)) {
            return nullptr;
        }
    }
    TextureDesc desc = source->get_desc();
    desc.pixel_format = format;
    const float width = static_cast<float>(desc.width);
    const float height = static_cast<float>(desc.height);
    const auto texels = [](float extent, float fraction) {
        // Each side rounds down by itself: 0.5 from both sides of 101 columns removes 50 + 50, and
        // one column is left.
        return static_cast<std::size_t>(std::floor(extent * fraction));
    };
    const std::size_t l = texels(width, left);
    const std::size_t r = texels(width, right);
    const std::size_t t = texels(height, top);
    const std::size_t b = texels(height, bottom);
    // Removing exactly everything on either axis gives null rather than an exception. Of 100
    // columns, 0.5 + 0.5 returns null here, while 0.75 + 0.5 with no rows removed makes 125 and
    // goes on to the throw below.
    if (l + r == desc.width || t + b == desc.height) {
        return nullptr;
    }
    // More removed than there is: the texture that would be made has no valid size. Checked
    // before subtracting, since the sizes are unsigned.
    if (l + r > desc.width || t + b > desc.height) {
        throw texture::memory_exception("Unable to create texture: the crop removes more than "
                                        "the texture holds");
    }
    desc.width -= l + r;
    desc.height -= t + b;
    return run(source, desc, "kernel_crop", [&](CommandEncoder& encoder) {
        // Only the left and top offsets go to the kernel; right and bottom have already taken
        // effect through the smaller destination.
        encoder.set(static_cast<std::int32_t>(l), 2);
        encoder.set(static_cast<std::int32_t>(t), 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source,
                                                   float left, float right, float top,
                                                   float bottom) {
    require_2d(source, "Crop");
    // The format is read from the source before the other overload can check it, which is why this
    // one checks too.
    return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source,
                                                   FlipMode mode, TextureDesc::PixelFormat format) {
    require_2d(source, "Flip");
    TextureDesc desc = source->get_desc();
    desc.pixel_format = format;
    return run(source, desc, "kernel_flip", [&](CommandEncoder& encoder) {
        // The mode is split into two independent arguments. The vertical bit moves down one place,
        // so a masked value of 2 arrives as 1.
        encoder.set(static_cast<std::uint32_t>(mode & FlipHorizontal), 2);
        encoder.set(static_cast<std::uint32_t>((mode & FlipVertical) >> 1), 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source,
                                                   FlipMode mode) {
    require_2d(source, "Flip");
    return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode,
                                                       TextureDesc::PixelFormat format) {
    require_2d(source, "Rotate90");
    TextureDesc desc = source->get_desc();
    desc.pixel_format = format;
    // Only a real quarter turn swaps the extents, so that a mode the kernel copies fits.
    if (mode == Rotate90CounterClockwise || mode == Rotate90Clockwise) {
        // A 640 x 480 source gets a 480 x 640 destination; with other modes it stays 640 x 480.
        std::swap(desc.width, desc.height);
    }
    return run(source, desc, "kernel_rotate90",
               [&](CommandEncoder& encoder) { encoder.set(static_cast<std::int32_t>(mode), 2); });
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode) {
    require_2d(source, "Rotate90");
    return Rotate90(source, mode, source->get_pixel_format());
}

} // namespace morvanta
