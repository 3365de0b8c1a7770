/*
 * Derives a LUT's channel count from the texture the concrete class returns, asking anew on each
 * call.
 */
#include "gpu/framework/clut.h"

#include "gpu/opencl/texture_holder.h"

namespace morvanta {

std::size_t CLut::get_channels() const {
    const std::shared_ptr<TextureHolder> texture = get_texture();
    return texture ? texture->get_channels() : 0;
}

CLut::~CLut() = default;

} // namespace morvanta
