/*
 * Holds a cube LUT uploaded from host floats; TextureInput does the upload and this class adds the
 * edge length. The vector overload checks the amount of data and then calls the pointer overload,
 * which has no length to check and relies on its caller.
 */
#include "gpu/framework/clut_cube_input.h"

namespace morvanta {

CLutCubeInput::CLutCubeInput(const void* command_queue)
    : TextureInput(command_queue, TextureDesc::PixelFormat::rgba32float) {}

std::shared_ptr<TextureHolder> CLutCubeInput::get_texture() const {
    return TextureInput::get_texture();
}

std::shared_ptr<TextureHolder> CLutCubeInput::get_texture() {
    return TextureInput::get_texture();
}

std::size_t CLutCubeInput::get_lut_size() const {
    return m_size;
}

CLut::Type CLutCubeInput::get_lut_type() const {
    return lut_3D;
}

Error CLutCubeInput::load_from_cube_data(const float* data, std::size_t size) {
    m_size = size;
    if (size == 0) {
        return Error{ErrorCode::not_supported_format, "Cube LUT size is 0"};
    }
    return load_from_image(static_cast<const void*>(data), size, size, size);
}

Error CLutCubeInput::load_from_cube_data(const std::vector<float>& data, std::size_t size) {
    // cells / size / size < size exactly when cells < size^3, without overflow.
    const std::size_t cells = data.size() / 4;
    // For size 33, 35936 cells give 1088, then 32, which is below 33 and refused; 35937 give 33
    // and pass. Size 0 skips the divisions and is refused by the pointer overload.
    if (size != 0 && cells / size / size < size) {
        m_size = size;
        return Error{ErrorCode::failed, "Cube LUT data holds fewer than size^3 cells"};
    }
    return load_from_cube_data(data.data(), size);
}

} // namespace morvanta
