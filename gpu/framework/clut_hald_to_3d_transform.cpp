/*
 * Rebuilds a HALD image as a cube by a round trip through host memory, all within the constructor.
 * The source's texture is checked, read into a float vector and uploaded under a 3D descriptor; no
 * texel is reordered, only the shape changes. A failed check throws, so no half-made object is
 * left behind.
 */
#include "gpu/framework/clut_hald_to_3d_transform.h"

#include "gpu/opencl/texture_holder.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace morvanta {

CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue, const CLut& source)
    : m_size(source.get_lut_size()) {
    const std::shared_ptr<TextureHolder> hald = source.get_texture();
    if (!hald) {
        throw std::runtime_error("HALD LUT has no texture");
    }
    // The buffer below counts four 32-bit floats per texel, which fits only this format.
    if (hald->get_pixel_format() != TextureDesc::PixelFormat::rgba32float) {
        throw std::runtime_error("HALD LUT texture is not rgba32float");
    }
    const std::size_t cells = m_size * m_size * m_size;
    const std::size_t texels = hald->get_width() * hald->get_height() * hald->get_depth();
    // A size of 64 needs 262144 cells, just what a 512 x 512 image holds. Size 0 is tested apart
    // because no texel count is below 0 cells.
    if (cells == 0 || texels < cells) {
        throw std::runtime_error("HALD LUT of size " + std::to_string(m_size) + " needs " +
                                 std::to_string(cells) + " texels, its texture has " +
                                 std::to_string(texels));
    }
    // Room for the whole image, even when it has more texels than the cube needs.
    std::vector<float> values(texels * 4);
    const Error read = hald->get_contents(values.data(), values.size() * sizeof(float));
    if (read.code.value() != 0) {
        throw std::runtime_error("Unable to read the HALD LUT texture: " + read.message());
    }
    TextureDesc desc;
    desc.width = m_size;
    desc.height = m_size;
    desc.depth = m_size;
    desc.type = TextureDesc::Type::texture3D;
    desc.label = "3D LUT from HALD";
    // The cube takes the first size^3 texels in the order read.
    m_texture = TextureHolder::Make(command_queue, desc, values.data());
}

std::shared_ptr<TextureHolder> CLutHaldTo3DTransform::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLutHaldTo3DTransform::get_texture() {
    return m_texture;
}

std::size_t CLutHaldTo3DTransform::get_lut_size() const {
    return m_size;
}

CLut::Type CLutHaldTo3DTransform::get_lut_type() const {
    return lut_3D;
}

} // namespace morvanta
