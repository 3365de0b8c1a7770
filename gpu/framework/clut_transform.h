// Converts a LUT into another layout (1D, 2D or 3D) and size, in the constructor; a HALD source
// is first turned into a 3D LUT. A pair with no conversion (a HALD or unknown target) gives an
// empty LUT: no texture, 0 channels, the requested size and type. Hold it by a shared pointer.
#pragma once

#include "gpu/framework/clut.h"

#include <string>

namespace morvanta {

class CLutTransform : public CLut {
public:
    // A target size of 0 keeps the source's size.
    CLutTransform(const void* command_queue, const CLut& source, Type target_type,
                  std::size_t target_size, const std::string& library_path);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;
    // The conversion kernel that ran; empty for an empty LUT.
    const std::string& get_kernel_name() const;

private:
    std::size_t m_size = 0;
    Type m_type = lut_3D;
    std::string m_kernel_name;
    std::shared_ptr<TextureHolder> m_texture;
};

} // namespace morvanta
