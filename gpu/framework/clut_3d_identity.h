// An identity 3D LUT: texel (x, y, z) of a size^3 cube holds (x, y, z) / (size - 1), alpha 1.
// The print kernel renders its print LUT into one; it is made in the constructor.
#pragma once

#include "gpu/framework/clut.h"
#include "gpu/framework/function.h"

#include <string>

namespace morvanta {

class CLut3DIdentity : public Function, public CLut {
public:
    CLut3DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    // rgba32float.
    CLut3DIdentity(const void* command_queue, std::size_t size, bool wait_until_completed,
                   const std::string& library_path);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

private:
    std::size_t m_size = 0;
    std::shared_ptr<TextureHolder> m_texture;
};

} // namespace morvanta
