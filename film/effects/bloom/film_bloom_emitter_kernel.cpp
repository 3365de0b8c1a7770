/*
 * Runs in three stages: a threshold pass splits the source into the light to spread and an inverse
 * mask, each of the two is blurred, and a brightness pass merges them back into the destination.
 * The default form handles sixteen texels per work-item and does the edge weighting within the
 * brightness pass, while the texelwise form gives that weighting a pass of its own. The
 * destination holds first the thresholded picture and later the finished emitter, so the stages
 * can't be reordered. Edges and the texelwise choice are read inside process and must be set
 * before it.
 */
#include "film/effects/bloom/film_bloom_emitter_kernel.h"

#include "gpu/framework/fast_blur.h"
#include "gpu/framework/function.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/overscan_mask.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace {

// Returned as an integer because it is bound directly as a kernel argument; a null texture counts
// as not half.
std::uint32_t holds_half(const std::shared_ptr<TextureHolder>& texture) {
    return texture && texture->get_desc().pixel_format == TextureDesc::PixelFormat::rgba16float
               ? 1u
               : 0u;
}

} // namespace

// The base is given the run kernel's name even if use_texelwise is called later; process then goes
// round the base with a Function of its own. A null source leaves the inverse target empty until
// process acquires one.
FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, kThresholdRuns, source, destination, wait_until_completed, library_path)
    , m_options(options)
    , m_inverse_target(source ? TexturePool::shared().acquire(command_queue, source->get_desc())
                              : nullptr) {}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::set_edges(const std::shared_ptr<TextureHolder>& edges,
                                       const std::shared_ptr<TextureHolder>& masked,
                                       bool unresampled) {
    m_edges = edges;
    m_masked = masked;
    m_edges_unresampled = unresampled;
}

std::size_t FilmBloomEmitterKernel::texels_per_item() const {
    return 16;
}

// Binds only arguments 2 to 5. The texelwise branch of process calls this after binding the source
// and destination itself, so both threshold kernels have to keep the same slots. The inverse
// target must exist by now, which process sees to first.
void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_options.upper_threshold, 2);
    encoder.set(m_options.falloff, 3);
    encoder.set(m_inverse_target, 4);
    encoder.set(holds_half(get_destination()), 5);
}

void FilmBloomEmitterKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source and a destination");
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const TextureDesc desc = source->get_desc();
    // Both are written whole before they are read, so pooled ones from an earlier run serve.
    if (!m_inverse_target || !(m_inverse_target->get_desc() == desc)) {
        m_inverse_target = TexturePool::shared().acquire(queue, desc);
    }
    const TextureDesc out_desc = destination->get_desc();
    // Follows the destination's descriptor, not the source's, since it receives the blurred copy
    // of the destination.
    if (!m_scratch || !(m_scratch->get_desc() == out_desc)) {
        m_scratch = TexturePool::shared().acquire(queue, out_desc);
    }
    // Both textures are needed; with only one of them set the edge weighting is left out.
    const bool edged = m_edges && m_masked;

    // Rounds the width up so a partial run at the right edge still gets a work-item: 1000 texels
    // in runs of 16 give (1000 + 15) / 16 = 63 items. Rows are not grouped, and `across` of 1
    // leaves the width as it is.
    const auto extent = [](const std::shared_ptr<TextureHolder>& texture, std::size_t across) {
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(texture);
        size.width = (size.width + across - 1) / across;
        return size;
    };
    if (m_texelwise) {
        Function(queue, kKernelName, wait, library).execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(destination, 1);
            setup(encoder);
            return extent(destination, 1);
        });
    } else {
        Kernel::process();
    }
    FastBlur inverse_blur(queue, m_inverse_target, m_inverse_target, m_options.inverse_mask_radius,
                          wait, library);
    // The run form samples a reduced inverse mask as it would read the mask's expansion, which
    // is left out unless it would round the texels to half floats.
    const std::shared_ptr<TextureHolder> inverse =
        m_texelwise || holds_half(m_inverse_target) != 0
            ? (inverse_blur.process(), m_inverse_target)
            : inverse_blur.process_unexpanded(m_inverse_target, m_inverse_target);
    // Has to follow the threshold pass, which fills the destination, and precede the brightness
    // pass, which overwrites it.
    FastBlur(queue, destination, m_scratch, m_options.glow_radius, wait, library).process();
    // Arguments 0 to 4 are common to the run and texelwise brightness kernels. The exponent is
    // bound rather than the gain: a brightness of 0.55 gives 1.375, a gain of about 2.6.
    const auto brightness = [&](CommandEncoder& encoder, std::size_t across) {
        encoder.set(m_scratch, 0);
        encoder.set(destination, 1);
        encoder.set(m_options.brightness * 2.5f, 2);
        encoder.set(inverse, 3);
        encoder.set(holds_half(destination), 4);
        return extent(destination, across);
    };
    if (!m_texelwise) {
        // The run kernel takes the edge arguments whether or not there are edges, and OpenCL
        // refuses to enqueue a kernel with an unset argument, hence the placeholders.
        Function(queue, kBrightnessRuns, wait, library).execute([&](CommandEncoder& encoder) {
            encoder.set(edged ? m_edges
                              : OverscanMask::mask_or_placeholder(m_no_edges, queue, source,
                                                                  "bloom no edges"),
                        5);
            encoder.set(edged ? m_masked
                              : OverscanMask::mask_or_placeholder(m_no_masked, queue, source,
                                                                  "bloom no masked"),
                        6);
            encoder.set(static_cast<std::uint32_t>(edged && m_edges_unresampled ? 1 : 0), 7);
            return brightness(encoder, 16);
        });
        return;
    }
    Function(queue, "kernel_glowBrightnessInverse", wait, library)
        .execute([&](CommandEncoder& encoder) { return brightness(encoder, 1); });
    if (edged) {
        std::shared_ptr<TextureHolder> edges = m_edges;
        // The texelwise blender expects edges at the size of the masked texture, so a reduced
        // plane is first expanded here by the bilinear resample the run form does without.
        if (m_edges_unresampled) {
            TextureDesc like = m_masked->get_desc();
            like.label = "bloom edges resampled";
            edges = TexturePool::shared().acquire(queue, like);
            ResampleKernel(queue, m_edges, edges, MVNT_Bilinear, wait, library).process();
        }
        // Reads the finished emitter from the destination, so it comes after the brightness pass.
        Function(queue, "kernel_glowMaskBlender", wait, library)
            .execute([&](CommandEncoder& encoder) {
                encoder.set(destination, 0);
                encoder.set(m_masked, 1);
                encoder.set(edges, 2);
                return extent(m_masked, 1);
            });
    }
}

} // namespace morvanta
