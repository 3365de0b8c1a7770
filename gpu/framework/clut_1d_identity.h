// An identity 1D LUT: texel i of `size` holds i / (size - 1) in R, G and B, alpha 1.
#pragma once

#include "gpu/framework/clut.h"
#include "gpu/framework/function.h"

#include <string>

namespace morvanta {

class CLut1DIdentity : public Function, public CLut {
public:
    CLut1DIdentity(const void* command_queue, std::size_t size, bool wait_until_completed,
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
