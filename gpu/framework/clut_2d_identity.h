// An identity square (2D) LUT: c x c tiles of c^2 x c^2 texels, c = floor(sqrt(size)), tile t
// holding blue slice t; each tile runs red along x and green along y from 0 to 1. The cube edge
// it holds is c^2, which is what it reports as its size.
#pragma once

#include "gpu/framework/clut.h"
#include "gpu/framework/function.h"

#include <string>

namespace morvanta {

class CLut2DIdentity : public Function, public CLut {
public:
    CLut2DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    // rgba32float.
    CLut2DIdentity(const void* command_queue, std::size_t size, bool wait_until_completed,
                   const std::string& library_path);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

private:
    std::size_t m_tiles = 0; // c
    std::size_t m_size = 0;  // c^2
    std::shared_ptr<TextureHolder> m_texture;
};

} // namespace morvanta
