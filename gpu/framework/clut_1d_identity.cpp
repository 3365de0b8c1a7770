/*
 * Builds a one-row texture and fills it with the identity ramp by a dispatch in the constructor.
 * The accessors then hand out that same texture, and get_lut_size returns the requested size
 * without rounding.
 */
#include "gpu/framework/clut_1d_identity.h"

#include "gpu/opencl/texture_holder.h"

#include <array>

namespace morvanta {

CLut1DIdentity::CLut1DIdentity(const void* command_queue, std::size_t size,
                               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, "kernel_make1DLut", wait_until_completed, library_path)
    , m_size(size)
    , m_texture(make_texture(size, 1, 1)) {
    // m_texture is already set at this point, because member initializers run before the
    // constructor body. Whether the fill has finished on return depends on wait_until_completed.
    execute([this](CommandEncoder& encoder) {
        encoder.set(m_texture, 0);
        encoder.set(std::array<float, 2>{1.0f, 0.0f}, 1);
        return CommandEncoder::Size::from_texture(m_texture);
    });
}

std::shared_ptr<TextureHolder> CLut1DIdentity::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLut1DIdentity::get_texture() {
    return m_texture;
}

std::size_t CLut1DIdentity::get_lut_size() const {
    return m_size;
}

CLut::Type CLut1DIdentity::get_lut_type() const {
    return lut_1D;
}

} // namespace morvanta
