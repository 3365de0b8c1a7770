// The interface of every GPU colour LUT: a four-channel texture in one of four layouts, with the
// cube edge (or entry count) it stands for.
#pragma once

#include "gpu/opencl/texture_desc.h"

#include <cstddef>
#include <memory>

namespace morvanta {

struct TextureHolder;

class CLut {
public:
    enum Type : int {
        lut_1D = 0,   // 1D texture of size texels
        lut_2D = 1,   // square texture of c x c tiles, one blue slice each; edge c^2
        lut_3D = 2,   // size x size x size texture
        lut_HALD = 3, // HALD image of edge size; only converted, never rendered
    };

    struct Options {
        std::size_t size = 0;
        TextureDesc::PixelFormat pixel_format = TextureDesc::PixelFormat::rgba32float;
    };

    virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
    virtual std::shared_ptr<TextureHolder> get_texture() = 0;
    virtual std::size_t get_lut_size() const = 0;
    virtual Type get_lut_type() const = 0;
    // 0 without a texture.
    virtual std::size_t get_channels() const;
    virtual ~CLut();
};

} // namespace morvanta
