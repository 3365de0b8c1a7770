/*
 * Builds a square texture that lays a colour cube out as tiles and fills it by one dispatch in the
 * constructor. The requested size is first rounded down to a perfect square, and the tile count,
 * cube edge and texture side all follow from its root.
 */
#include "gpu/framework/clut_2d_identity.h"

#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cstdint>

namespace morvanta {

namespace {

// floor(sqrt(n)) without floating-point rounding at perfect squares.
std::size_t floor_sqrt(std::size_t n) {
    std::size_t root = 0;
    // For n = 63 the loop stops at 7, as 8 * 8 is 64; for n = 64 it reaches 8.
    while ((root + 1) * (root + 1) <= n) {
        ++root;
    }
    return root;
}

} // namespace

CLut2DIdentity::CLut2DIdentity(const void* command_queue, const Options& options,
                               bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, "kernel_make2DLut", wait_until_completed, library_path)
    , m_tiles(floor_sqrt(options.size))
    , m_size(m_tiles * m_tiles) {
    TextureDesc desc;
    // A request of 33 gives 5 tiles a side, a cube edge of 25 and a texture of 125 x 125. m_size
    // is computed from m_tiles, so m_tiles must stay declared first.
    desc.width = m_tiles * m_size;
    desc.height = desc.width;
    desc.pixel_format = options.pixel_format;
    desc.type = TextureDesc::Type::texture2D;
    desc.label = "2D identity LUT";
    m_texture = TextureHolder::Make(get_command_queue(), desc);
    execute([this](CommandEncoder& encoder) {
        encoder.set(m_texture, 0);
        encoder.set(std::array<float, 2>{1.0f, 0.0f}, 1);
        encoder.set(static_cast<std::uint32_t>(m_tiles), 2);
        return CommandEncoder::Size::from_texture(m_texture);
    });
}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, std::size_t size,
                               bool wait_until_completed, const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{size, TextureDesc::PixelFormat::rgba32float},
                     wait_until_completed, library_path) {}

std::shared_ptr<TextureHolder> CLut2DIdentity::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLut2DIdentity::get_texture() {
    return m_texture;
}

// May be less than the size asked for, such as 25 for 33, so callers should use this value when
// they sample the texture.
std::size_t CLut2DIdentity::get_lut_size() const {
    return m_size;
}

CLut::Type CLut2DIdentity::get_lut_type() const {
    return lut_2D;
}

} // namespace morvanta
