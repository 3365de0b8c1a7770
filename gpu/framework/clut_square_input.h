// A square (2D) LUT loaded from an image: c x c tiles of c^2 x c^2 texels, one blue slice per
// tile (a 512 x 512 image holds a 64-cube). The profile loaders read their packages' LUTs as these
// and convert them to 3D with CLutTransform.
#pragma once

#include "gpu/framework/clut.h"
#include "gpu/framework/texture_input.h"

namespace morvanta {

// The largest square LUT image taken, 16 x 16 tiles of 256 x 256 texels (a 256-cell cube, 256 MiB
// as float texels); the packages carry 64-cell cubes, 512 x 512.
inline constexpr std::size_t kMaxSquareLutSide = 4096;

class CLutSquareInput : public CLut, public TextureInput {
public:
    explicit CLutSquareInput(const void* command_queue);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

    // Each load sets the size to c^2 from the new texture. A failed load leaves the size as it
    // was; an image that is not c^3 x c^3 texels is refused with code 300 and leaves size 0.
    // Encoded data must pass check_payload first; what it refuses leaves the texture and the
    // size as they were.
    Error load_from_data(const std::uint8_t* data, std::size_t length) override;
    Error load_from_data(const std::vector<std::uint8_t>& bytes) override;
    Error load_from_image(const void* pixels, std::size_t width, std::size_t height,
                          std::size_t depth) override;
    Error load_from_image(const std::vector<std::uint8_t>& pixels, std::size_t width,
                          std::size_t height) override;
    Error load_from_image(const std::vector<float>& pixels, std::size_t width,
                          std::size_t height) override;
    Error load_from_image(const std::vector<float>& pixels, std::size_t width, std::size_t height,
                          std::size_t depth) override;
    using TextureInput::load_from_image;

    // Code 300 unless the bytes are a PNG whose header gives a c^3 x c^3 image of at most
    // kMaxSquareLutSide texels a side; nothing is decoded.
    static Error check_payload(const std::uint8_t* data, std::size_t length);

private:
    Error take_size(Error loaded);
    // Code 300 unless a 2D (`flat`) texture or image of this size holds a cube.
    static Error shape_error(std::size_t width, std::size_t height, bool flat);

    std::size_t m_size = 0;
};

} // namespace morvanta
