// Textures of one pixel format made from encoded image files (anything OpenCV decodes) or from
// raw texels. Integer images map to the format's range by their full scale (8-bit white 255 is
// 1.0 as a float and back), with rounding and saturation. Results are Error values.
#pragma once

#include "core/states/error.h"
#include "gpu/framework/texture_io.h"
#include "gpu/opencl/texture_desc.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {
struct TextureInput;
} // namespace impl

class TextureInput : public TextureIO {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format);
    ~TextureInput() override;

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;

    // Decodes the encoded image and makes a 1D (one row) or 2D texture of it.
    virtual Error load_from_data(const std::uint8_t* data, std::size_t length);
    virtual Error load_from_data(const std::vector<std::uint8_t>& bytes);
    // Decodes into the texels of this object's pixel format without making a texture; width,
    // height and channels (4) are 0 when it fails.
    virtual Error decode_image(const std::vector<std::uint8_t>& bytes,
                               std::vector<std::uint8_t>& pixels, std::size_t& width,
                               std::size_t& height, std::size_t& channels);
    // Not a cube LUT: code 300. The cube LUT classes override both.
    virtual Error load_from_cube_data(const float* data, std::size_t size);
    // Raw texels, already four channels of the format's element type, rows without gaps: 1D
    // for one row, 2D for one slice, else 3D.
    virtual Error load_from_image(const void* pixels, std::size_t width, std::size_t height);
    virtual Error load_from_image(const void* pixels, std::size_t width, std::size_t height,
                                  std::size_t depth);
    virtual Error load_from_cube_data(const std::vector<float>& data, std::size_t size);
    // The vector forms refuse data shorter than the texture (code 400).
    virtual Error load_from_image(const std::vector<std::uint8_t>& pixels, std::size_t width,
                                  std::size_t height);
    // Calls the form with a depth, so an override of that one applies.
    virtual Error load_from_image(const std::vector<float>& pixels, std::size_t width,
                                  std::size_t height);
    virtual Error load_from_image(const std::vector<float>& pixels, std::size_t width,
                                  std::size_t height, std::size_t depth);

    // Decoding for a given pixel format. rgba32uint has no decoded form (code 300).
    static Error decode_image(const std::vector<std::uint8_t>& bytes,
                              std::vector<std::uint8_t>& pixels, std::size_t& width,
                              std::size_t& height, std::size_t& channels,
                              TextureDesc::PixelFormat pixel_format);

private:
    std::shared_ptr<impl::TextureInput> m_input;
};

} // namespace morvanta
