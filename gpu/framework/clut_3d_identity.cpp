/*
 * Fills a cube-shaped texture with identity values on the GPU, once, while the object is being
 * built. The constructor allocates the texture on the command's own queue, then hands execute() a
 * callback that binds the texture and the scale and offset pair. The getters share that one
 * texture, so a kernel that writes into it changes it for every holder.
 */
#include "gpu/framework/clut_3d_identity.h"

#include "gpu/opencl/texture_holder.h"

#include <array>

namespace morvanta {

CLut3DIdentity::CLut3DIdentity(const void* command_queue, const Options& options,
                               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, "kernel_make3DLut", wait_until_completed, library_path)
    , m_size(options.size) {
    TextureDesc desc;
    desc.width = m_size;
    desc.height = m_size;
    desc.depth = m_size;
    desc.pixel_format = options.pixel_format;
    desc.type = TextureDesc::Type::texture3D;
    desc.label = "3D identity LUT";
    m_texture = TextureHolder::Make(get_command_queue(), desc);
    // The texture must exist before this call, since the callback binds it and takes the dispatch
    // size from it.
    execute([this](CommandEncoder& encoder) {
        encoder.set(m_texture, 0);
        // compress(): scale 1, offset 0.
        encoder.set(std::array<float, 2>{1.0f, 0.0f}, 1);
        return CommandEncoder::Size::from_texture(m_texture);
    });
}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, std::size_t size,
                               bool wait_until_completed, const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{size, TextureDesc::PixelFormat::rgba32float},
                     wait_until_completed, library_path) {}

std::shared_ptr<TextureHolder> CLut3DIdentity::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLut3DIdentity::get_texture() {
    return m_texture;
}

std::size_t CLut3DIdentity::get_lut_size() const {
    return m_size;
}

CLut::Type CLut3DIdentity::get_lut_type() const {
    return lut_3D;
}

} // namespace morvanta
