// A LUT over a texture filled elsewhere (read back from a cache, or made by a caller), of the
// type and size the caller names.
#pragma once

#include "gpu/framework/clut.h"

#include <cstddef>
#include <memory>

namespace morvanta {

class CLutTexture final : public CLut {
public:
    CLutTexture(std::shared_ptr<TextureHolder> texture, std::size_t size, Type type);

    std::shared_ptr<TextureHolder> get_texture() const override;
    std::shared_ptr<TextureHolder> get_texture() override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

private:
    std::shared_ptr<TextureHolder> m_texture;
    std::size_t m_size;
    Type m_type;
};

} // namespace morvanta
