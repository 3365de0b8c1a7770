/*
 * Pairs an existing texture with the size and type its caller states, and shares ownership of it.
 * The stated values are not compared with the texture, so the caller must get them right.
 */
#include "gpu/framework/clut_texture.h"

#include <utility>

namespace morvanta {

CLutTexture::CLutTexture(std::shared_ptr<TextureHolder> texture, std::size_t size, Type type)
    : m_texture(std::move(texture))
    , m_size(size)
    , m_type(type) {}

std::shared_ptr<TextureHolder> CLutTexture::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLutTexture::get_texture() {
    return m_texture;
}

std::size_t CLutTexture::get_lut_size() const {
    return m_size;
}

CLut::Type CLutTexture::get_lut_type() const {
    return m_type;
}

} // namespace morvanta
