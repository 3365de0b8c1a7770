#include "gpu/framework/clut_square_input.h"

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

Error CLutSquareInput::load_from_data(const std::uint8_t* data, std::size_t length) {
    return take_size(TextureInput::load_from_data(data, length));
}

Error CLutSquareInput::load_from_data(const std::vector<std::uint8_t>& bytes) {
    return take_size(TextureInput::load_from_data(bytes));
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
    const auto c = static_cast<std::size_t>(std::lround(std::pow(width, 0.33333334f)));
    if (texture->get_type() != TextureDesc::Type::texture2D || texture->get_height() != width ||
        c * c * c != width) {
        m_size = 0;
        return Error{ErrorCode::not_supported_format,
                     "Square LUT image must be c^3 x c^3 texels, not " + std::to_string(width) +
                         " x " + std::to_string(texture->get_height())};
    }
    m_size = c * c;
    return loaded;
}

} // namespace morvanta
