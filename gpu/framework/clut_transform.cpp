/*
 * Converts a LUT by running one kernel picked by source and target type. The constructor turns a
 * HALD source into a cube, builds an identity LUT of the target layout, allocates a second texture
 * from the identity's descriptor and lets CLutTransformFunction write the converted values into
 * it. The texture and the kernel name stay empty on the early returns, so callers must check the
 * texture before use.
 */
#include "gpu/framework/clut_transform.h"

#include "gpu/framework/clut_1d_identity.h"
#include "gpu/framework/clut_2d_identity.h"
#include "gpu/framework/clut_3d_identity.h"
#include "gpu/framework/clut_hald_to_3d_transform.h"
#include "gpu/framework/clut_transform_function.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <memory>

namespace morvanta {

namespace {

// [source type][target type]; a HALD source is read as the 3D LUT it is turned into.
constexpr std::array<std::array<const char*, 3>, 4> kKernels = {{
    {"kernel_resample1DLut_to_1DLut", "kernel_convert1DLut_to_2DLut",
     "kernel_convert1DLut_to_3DLut"},
    {"kernel_convert2DLut_to_1DLut", "kernel_resample2DLut_to_2DLut",
     "kernel_convert2DLut_to_3DLut"},
    {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut",
     "kernel_resample3DLut_to_3DLut"},
    {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut",
     "kernel_resample3DLut_to_3DLut"},
}};

// Null for a type without an identity of its own; the constructor rules such targets out before
// calling, as it uses the result unchecked.
std::unique_ptr<CLut> make_identity(const void* command_queue, CLut::Type type, std::size_t size) {
    const CLut::Options options{size, TextureDesc::PixelFormat::rgba32float};
    switch (type) {
    case CLut::lut_1D:
        return std::make_unique<CLut1DIdentity>(command_queue, size, false, "");
    case CLut::lut_2D:
        return std::make_unique<CLut2DIdentity>(command_queue, options, false, "");
    case CLut::lut_3D:
        return std::make_unique<CLut3DIdentity>(command_queue, options, false, "");
    default:
        return nullptr;
    }
}

} // namespace

CLutTransform::CLutTransform(const void* command_queue, const CLut& source, Type target_type,
                             std::size_t target_size, const std::string& library_path)
    : m_size(target_size != 0 ? target_size : source.get_lut_size())
    , m_type(target_type) {
    const Type source_type = source.get_lut_type();
    // These bounds also keep the kKernels lookup in range: four source rows but three target
    // columns, as HALD can only be a source.
    if (source_type < lut_1D || source_type > lut_HALD || target_type < lut_1D ||
        target_type > lut_3D) {
        return;
    }
    // Declared out here so that the temporary cube lives until the kernel has run. Its constructor
    // throws on an unusable HALD source, and that passes through to the caller.
    std::unique_ptr<CLutHaldTo3DTransform> hald;
    if (source_type == lut_HALD) {
        hald = std::make_unique<CLutHaldTo3DTransform>(command_queue, source);
    }
    const std::shared_ptr<TextureHolder> lut = hald ? hald->get_texture() : source.get_texture();
    if (!lut) {
        return;
    }
    const std::unique_ptr<CLut> identity = make_identity(command_queue, target_type, m_size);
    TextureDesc desc = identity->get_texture()->get_desc();
    desc.label = "converted LUT";
    const std::shared_ptr<TextureHolder> converted = TextureHolder::Make(command_queue, desc);
    m_kernel_name = kKernels[source_type][target_type];
    // Waits for the kernel, so the texture is filled when the constructor returns; m_texture is
    // set only after that.
    CLutTransformFunction(command_queue, m_kernel_name, lut, identity->get_texture(), converted,
                          true, library_path);
    m_size = identity->get_lut_size();
    m_texture = converted;
}

std::shared_ptr<TextureHolder> CLutTransform::get_texture() const {
    return m_texture;
}

std::shared_ptr<TextureHolder> CLutTransform::get_texture() {
    return m_texture;
}

std::size_t CLutTransform::get_lut_size() const {
    return m_size;
}

CLut::Type CLutTransform::get_lut_type() const {
    return m_type;
}

const std::string& CLutTransform::get_kernel_name() const {
    return m_kernel_name;
}

} // namespace morvanta
