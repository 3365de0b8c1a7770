// A 3D LUT loaded from host floats: size^3 cells of four floats, red fastest, then green, then
// blue. The stream transform keeps its transform LUTs as these.
#pragma once

#include "gpu/framework/clut.h"
#include "gpu/framework/texture_input.h"

namespace morvanta {

class CLutCubeInput : public CLut, public TextureInput {
public:
    explicit CLutCubeInput(const void* command_queue);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

    // The size is taken before loading, so also when the load fails. A size of 1 gives a
    // one-texel (1D) texture.
    Error load_from_cube_data(const float* data, std::size_t size) override;
    // Refuses fewer than size^3 x 4 floats (code 400).
    Error load_from_cube_data(const std::vector<float>& data, std::size_t size) override;

private:
    std::size_t m_size = 0;
};

} // namespace morvanta
