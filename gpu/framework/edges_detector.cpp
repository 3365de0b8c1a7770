/*
 * Finds edges in three steps that share one working texture: a blur of the source, a derivative of
 * the blurred copy, and a second blur over the result. Both entry points go through detect;
 * process then resamples the working texture into the destination, while process_unresampled hands
 * it to the caller.
 */
#include "gpu/framework/edges_detector.h"

#include "gpu/framework/fast_blur.h"
#include "gpu/framework/function.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <cmath>
#include <stdexcept>

namespace morvanta {

EdgesDetector::EdgesDetector(const void* command_queue, const Options& options,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed,
             library_path)
    , m_options(options) {}

namespace {

// Texels along x per work-item of the run form (DERIVATIVE_EDGES_RUN in its code).
constexpr std::size_t kRun = 16;

// Falls as detail rises: detail 0 gives radius 16, 0.5 gives 8.5 and 1 gives 1.
float first_smoothing(const EdgesDetector::Options& options) {
    return (1.0f - options.detail) * 15.0f + 1.0f;
}

} // namespace

// Sums the reach of the steps in detect, since each widens what the next depends on. A derivative
// radius of 1.5 adds 2 + 1 = 3 texels to the two blurs. A NaN or infinite radius counts as 0,
// because converting it to int would be undefined.
int EdgesDetector::reach(const Options& options) {
    const float derivative = std::isfinite(options.radius) ? std::fabs(options.radius) : 0.0f;
    return FastBlur::reach(first_smoothing(options)) + static_cast<int>(std::ceil(derivative)) + 1 +
           FastBlur::reach(options.smoothing);
}

void EdgesDetector::process() {
    const std::shared_ptr<TextureHolder> working = detect();
    ResampleKernel(get_command_queue(), working, get_destination(), MVNT_Bilinear,
                   get_wait_completed(), get_library_path())
        .process();
}

// The destination is not written, yet detect still throws when it is missing.
std::shared_ptr<TextureHolder> EdgesDetector::process_unresampled() {
    return detect();
}

std::shared_ptr<TextureHolder> EdgesDetector::detect() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        throw std::runtime_error("Kernel kernel_derivative_edges needs a source and a destination");
    }
    const bool wait = get_wait_completed();
    const float first = first_smoothing(m_options);

    // Both working textures are written whole before they are read, so pooled ones of an
    // earlier run serve without their pages being faulted in again.
    TexturePool& pool = TexturePool::shared();
    TextureDesc desc = source->get_desc();
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const std::shared_ptr<TextureHolder> working = pool.acquire(get_command_queue(), desc);

    // One blur object serves both smoothings, so it gets no textures here; each fast_process call
    // names its own.
    FastBlur blur(get_command_queue(), nullptr, nullptr, first, 0, wait, get_library_path());
    {
        TextureDesc like = source->get_desc();
        like.channels = 4;
        like.pixel_format = TextureDesc::PixelFormat::rgba32float;
        like.mem_flags = 1;
        const std::shared_ptr<TextureHolder> blurred = pool.acquire(get_command_queue(), like);
        blur.fast_process(source, blurred, blur.get_options());
        const auto run = [&](CommandEncoder& encoder, std::size_t across) {
            encoder.set(blurred, 0);
            encoder.set(working, 1);
            encoder.set(m_options.radius, 2);
            encoder.set(m_options.edgeStrength, 3);
            CommandEncoder::Size extent = CommandEncoder::Size::from_texture(working);
            // Rounds up so that a partial last run is still covered: 1000 texels at 16 per item
            // give 63 items, the last reaching 8 columns past the edge. With across 1 the width
            // stays as it is.
            extent.width = (extent.width + across - 1) / across;
            return extent;
        };
        if (m_texelwise) {
            Function(get_command_queue(), "kernel_derivative_edges_texelwise", wait,
                     get_library_path())
                .execute([&](CommandEncoder& encoder) { return run(encoder, 1); });
        } else {
            execute([&](CommandEncoder& encoder) { return run(encoder, kRun); });
        }
    }
    blur.set_radius(m_options.smoothing);
    // Blurs in place, and must follow set_radius, since the options passed here would otherwise
    // carry the first radius.
    blur.fast_process(working, working, blur.get_options());
    return working;
}

} // namespace morvanta
