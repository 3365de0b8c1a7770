// Turns a HALD LUT into a 3D LUT: the HALD image's texels, row by row, fill a size^3 cube red
// fastest, then green, then blue. The texels are read back to the host and uploaded again.
#pragma once

#include "gpu/framework/clut.h"

namespace morvanta {

class CLutHaldTo3DTransform : public CLut {
public:
    // The source must be an rgba32float texture of at least size^3 texels; otherwise, or when the
    // read back fails, throws std::runtime_error.
    CLutHaldTo3DTransform(const void* command_queue, const CLut& source);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

private:
    std::size_t m_size = 0;
    std::shared_ptr<TextureHolder> m_texture;
};

} // namespace morvanta
