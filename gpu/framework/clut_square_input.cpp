/*
 * Loads a square LUT image and derives the cube's edge length from its width. Encoded bytes pass
 * through check_payload before TextureInput decodes them, while raw pixels go straight to
 * TextureInput; both paths end in take_size, which checks the shape of the resulting texture and
 * sets m_size. shape_error holds the shape rule for both the header check and the texture check,
 * so the two cannot drift apart.
 */
#include "gpu/framework/clut_square_input.h"

#include "gpu/framework/image_header.h"
#include "gpu/opencl/texture_holder.h"

#include <cmath>
#include <string>

namespace morvanta {

CLutSquareInput::CLutSquareInput(const void* command_queue)
    : TextureInput(command_queue, TextureDesc::PixelFormat::rgba32float) {}

std::shared_ptr<TextureHolder> CLutSquareInput::get_texture() const {
    return TextureInput::get_texture();
}

std::shared_ptr<TextureHolder> CLutSquareInput::get_texture() {
    return TextureInput::get_texture();
}

std::size_t CLutSquareInput::get_lut_size() const {
    return m_size;
}

CLut::Type CLutSquareInput::get_lut_type() const {
    return lut_2D;
}

namespace {

// The tiles per side when a square image of `side` texels holds a cube, else 0.
std::size_t tiles_of(std::size_t side) {
    // Rounding absorbs the inexact cube root and the exact product then decides: 512 gives 8 and
    // passes, while 500 also rounds to 8 but 512 is not 500, so the result is 0. A side of 0 gives
    // 0 too.
    const auto c = static_cast<std::size_t>(std::lround(std::cbrt(static_cast<double>(side))));
    return c * c * c == side ? c : 0;
}

} // namespace

Error CLutSquareInput::check_payload(const std::uint8_t* data, std::size_t length) {
    // Read from the header first: a payload of a few bytes may claim gigabytes of texels, and
    // only the PNG decoder may see it (another decoder would read bytes it was not meant for).
    const auto header = read_image_header({data, data ? length : 0});
    // A header error with code failed keeps its own text; other header errors are reported below
    // as not being a PNG, together with the other image formats.
    if (!header && header.error().code == ErrorCode::failed) {
        return Error{ErrorCode::not_supported_format, "LUT payload: " + header.error().text};
    }
    if (!header || header->format != ImageFormat::png) {
        return Error{ErrorCode::not_supported_format, "LUT payload is not a PNG image"};
    }
    return shape_error(header->width, header->height, true);
}

Error CLutSquareInput::load_from_data(const std::uint8_t* data, std::size_t length) {
    if (Error refused = check_payload(data, length); refused.code) {
        return refused;
    }
    return take_size(TextureInput::load_from_data(data, length));
}

Error CLutSquareInput::load_from_data(const std::vector<std::uint8_t>& bytes) {
    // Goes through the pointer overload, so that the payload check applies here too.
    return load_from_data(bytes.data(), bytes.size());
}

Error CLutSquareInput::load_from_image(const void* pixels, std::size_t width, std::size_t height,
                                       std::size_t depth) {
    return take_size(TextureInput::load_from_image(pixels, width, height, depth));
}

Error CLutSquareInput::load_from_image(const std::vector<std::uint8_t>& pixels, std::size_t width,
                                       std::size_t height) {
    return take_size(TextureInput::load_from_image(pixels, width, height));
}

Error CLutSquareInput::load_from_image(const std::vector<float>& pixels, std::size_t width,
                                       std::size_t height) {
    return take_size(TextureInput::load_from_image(pixels, width, height));
}

Error CLutSquareInput::load_from_image(const std::vector<float>& pixels, std::size_t width,
                                       std::size_t height, std::size_t depth) {
    return take_size(TextureInput::load_from_image(pixels, width, height, depth));
}

Error CLutSquareInput::take_size(Error loaded) {
    if (loaded.code.value() != 0) {
        return loaded;
    }
    const std::shared_ptr<TextureHolder> texture = get_texture();
    if (!texture) {
        m_size = 0;
        return loaded;
    }
    const std::size_t width = texture->get_width();
    // Raw pixels have not been through check_payload, so the shape is tested on the texture
    // itself. A refusal here comes after the load, so only the size is reset.
    if (Error refused = shape_error(width, texture->get_height(),
                                    texture->get_type() == TextureDesc::Type::texture2D);
        refused.code) {
        m_size = 0;
        return refused;
    }
    // A width of 512 gives c = 8 and a cube edge of 64.
    const std::size_t c = tiles_of(width);
    m_size = c * c;
    return loaded;
}

Error CLutSquareInput::shape_error(std::size_t width, std::size_t height, bool flat) {
    if (!flat || height != width || tiles_of(width) == 0) {
        return Error{ErrorCode::not_supported_format,
                     "Square LUT image must be c^3 x c^3 texels, not " + std::to_string(width) +
                         " x " + std::to_string(height)};
    }
    // The limit is itself a cube, 16^3; the next side that passes the test above, 17^3 = 4913, is
    // refused here.
    if (width > kMaxSquareLutSide) {
        return Error{ErrorCode::not_supported_format,
                     "Square LUT image of " + std::to_string(width) + " x " +
                         std::to_string(height) + " texels is larger than " +
                         std::to_string(kMaxSquareLutSide) + " x " +
                         std::to_string(kMaxSquareLutSide)};
    }
    return {};
}

} // namespace morvanta
