/*
 * Runs one blend pass with an overlay and a mask beside the source and destination that the base
 * class holds. process checks the textures, chooses what to bind for this run and hands over to
 * Kernel::process, while setup binds the chosen pair and the blend settings from argument 2 on.
 * That pair is held only while Kernel::process runs, so setup binds nothing at other times.
 */
#include "gpu/framework/blend_kernel.h"

#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace {

std::shared_ptr<TextureHolder> copy_of(const std::shared_ptr<TextureHolder>& texture) {
    TextureDesc desc = texture->get_desc();
    desc.mem_flags = 1;
    return TextureHolder::Make(texture->get_command_queue(), desc, texture->get_memory(), true);
}

} // namespace

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay,
                         const std::shared_ptr<TextureHolder>& mask, float opacity,
                         MVNT_BlendingMode mode, MVNT_InterpolationMode int_mode,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed, library_path)
    , m_overlay(overlay)
    , m_mask(mask)
    , m_opacity(opacity)
    , m_mode(mode)
    , m_int_mode(int_mode) {
    // Argument 7 is bound on each run, so a kernel given no mask gets a single texel of ones, and
    // the flag lets setup tell the two cases apart.
    if (!m_mask) {
        TextureDesc desc;
        desc.width = 1;
        desc.height = 1;
        desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        desc.type = TextureDesc::Type::texture2D;
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        m_mask = TextureHolder::Make(command_queue, desc, one);
        m_placeholder_mask = true;
    }
}

void BlendKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // A kernel whose overlay argument was never set would blend whatever overlay the last run of
    // "kernel_blend" left bound.
    if (!m_overlay) {
        throw std::runtime_error("Kernel kernel_blend has no overlay texture");
    }
    // A null mask cannot match here, because destination is already known to be non-null. Checking
    // before the copies are made means a rejected run copies nothing.
    if (destination && (m_overlay == destination || m_mask == destination)) {
        throw std::runtime_error("Kernel kernel_blend cannot read and write the same texture");
    }
    m_bound_overlay = m_overlay == source ? copy_of(m_overlay) : m_overlay;
    // If one texture is source, overlay and mask at once, the overlay and the mask each get their
    // own copy, which gives three separate images.
    m_bound_mask = m_mask && (m_mask == source || m_mask == m_overlay) ? copy_of(m_mask) : m_mask;
    try {
        Kernel::process();
    } catch (...) {
        // Dropped on the failing path as well, so that no copy stays alive and a later setup
        // cannot bind textures of a failed run.
        m_bound_overlay.reset();
        m_bound_mask.reset();
        throw;
    }
    m_bound_overlay.reset();
    m_bound_mask.reset();
}

void BlendKernel::setup(CommandEncoder& encoder) {
    if (!m_bound_overlay) {
        return;
    }
    encoder.set(m_bound_overlay, 2);
    // 1 only for a mask the caller supplied. The placeholder yields 0 although it is still bound
    // below.
    encoder.set(m_bound_mask && !m_placeholder_mask ? 1u : 0u, 3);
    encoder.set(m_opacity, 4);
    encoder.set(std::int32_t{m_mode}, 5);
    encoder.set(std::int32_t{m_int_mode}, 6);
    encoder.set(m_bound_mask, 7);
}

std::size_t BlendKernel::texels_per_item() const {
    return 8;
}

void BlendKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    m_overlay = overlay;
}

void BlendKernel::set_opacity(float opacity) {
    m_opacity = opacity;
}

} // namespace morvanta
