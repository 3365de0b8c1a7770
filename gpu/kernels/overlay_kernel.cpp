/*
 * Lays a picture over the source, scaled to fit inside the destination with its proportions kept
 * and centred. The fitting is done ahead of the dispatch: set_overlay() and set_destination() each
 * resample the overlay into m_fitted and store its offset. setup() then only binds these with the
 * options. A new fit needs both a destination and an overlay, so whichever is set last triggers
 * it.
 */
#include "gpu/kernels/overlay_kernel.h"

#include "gpu/framework/resample_kernel.h"
#include "gpu/opencl/texture_holder.h"

#include <cmath>

namespace morvanta {

OverlayKernel::OverlayKernel(const void* command_queue,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay, Options options,
                             int interpolation, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_interpolation(interpolation)
    , m_options(options) {
    // Runs in the body because fitting needs the base's destination and m_interpolation already
    // set.
    set_overlay(overlay);
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    m_overlay = overlay;
    // Dropped first, so that a null overlay does not leave the previous picture in place.
    m_fitted.reset();
    fit_overlay();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    // The base has to store the new destination first, because fit_overlay() reads its size back
    // through get_destination().
    Kernel::set_destination(destination);
    fit_overlay();
}

OverlayKernel::Fit OverlayKernel::fit_overlay(std::size_t destination_width,
                                              std::size_t destination_height,
                                              std::size_t overlay_width,
                                              std::size_t overlay_height) {
    const float wd = static_cast<float>(destination_width);
    const float hd = static_cast<float>(destination_height);
    const float wo = static_cast<float>(overlay_width);
    const float ho = static_cast<float>(overlay_height);
    // The smaller ratio keeps the whole overlay inside. A 1000 x 1000 overlay on 2000 x 1000 gives
    // min(2, 1) = 1, so it stays 1000 x 1000 with offset_x = 500.
    const float s = std::min(wd / wo, hd / ho);
    Fit fit;
    fit.height = static_cast<std::size_t>(std::floor(ho * s));
    fit.width = static_cast<std::size_t>(std::floor(wo * s));
    const float wf = static_cast<float>(fit.width), hf = static_cast<float>(fit.height);
    // A fit as wide as the destination is centred vertically, any other horizontally. On 1000 x
    // 2000 the same overlay fills the width and gets offset_y = 500.
    if (wd == wf) {
        fit.offset_y = (hd - hf) / 2.0f;
    } else {
        fit.offset_x = (wd - wf) / 2.0f;
    }
    return fit;
}

void OverlayKernel::fit_overlay() {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination || !m_overlay) {
        return;
    }
    const Fit fit = fit_overlay(destination->get_width(), destination->get_height(),
                                m_overlay->get_width(), m_overlay->get_height());
    // Rounding down can leave nothing of a very thin overlay: 1000 x 1 on 100 x 100 scales by 0.1
    // to a height of 0. No texture is made then.
    if (fit.width == 0 || fit.height == 0) {
        m_fitted.reset();
        return;
    }
    // The fitted texture takes the overlay's descriptor with only the size changed.
    TextureDesc desc = m_overlay->get_desc();
    desc.width = fit.width;
    desc.height = fit.height;
    m_fitted = TextureHolder::Make(get_command_queue(), desc);
    ResampleKernel resample(get_command_queue(), m_overlay, m_fitted,
                            static_cast<MVNT_InterpolationMode>(m_interpolation),
                            get_wait_completed(), std::string());
    resample.process();
    m_offset = math::float2{fit.offset_x, fit.offset_y};
}

void OverlayKernel::setup(CommandEncoder& encoder) {
    Kernel::setup(encoder);
    if (!m_fitted) {
        return;
    }
    encoder.set(m_fitted, 2);
    encoder.set(m_options.opacity, 3);
    encoder.set(m_options.is_h_flipped, 4);
    encoder.set(m_options.is_v_flipped, 5);
    encoder.set(m_offset, 6);
}

int overlay_size_class(const std::shared_ptr<TextureHolder>& destination) {
    const std::size_t width = destination ? destination->get_width() : 0;
    // The limits belong to the lower class: 1024 gives 0, 1025 to 4096 give 1, and 4097 gives 2.
    // Height plays no part, and a null destination counts as width 0.
    return width > 4096 ? 2 : width > 1024 ? 1 : 0;
}

} // namespace morvanta
