/*
 * Passes the print options of a state to the colour-head kernel: filter values, split toning,
 * blending and an overscan mask. State and mask are kept in the object and read in setup, so
 * changes made through the setters reach the kernel at the next setup.
 */
#include "gpu/kernels/color_head_kernel.h"

#include "gpu/kernels/overscan_mask.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <string>

namespace morvanta {

namespace {

// MVNT_BlendingMode values.
constexpr std::int32_t kNormalBlending = 0;
constexpr std::int32_t kColorBlending = 2;

} // namespace

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_state(state) {}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::set_state(const State& state) {
    m_state = state;
}

void ColorHeadKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscanMask = mask;
}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
    const std::string owner = "kernel " + get_name();
    // This has to come before argument 2 is bound, because no mask need have been given through
    // set_overscan_mask.
    OverscanMask::mask_or_placeholder(m_overscanMask, get_command_queue(), get_source(),
                                      owner.c_str());
    const states::ColorHead& head = m_state.print_options.color_head;
    const states::SplitToning& toning = m_state.print_options.toning;
    // Used as a factor: with toning disabled, arguments 8 to 10 become zero whatever the stored
    // tones are, and the kernel needs no switch for it.
    const float t = toning.enabled ? 1.0f : 0.0f;
    encoder.set(m_overscanMask, 2);
    encoder.set(head.yellow, 3);
    encoder.set(head.magenta, 4);
    encoder.set(head.cyan, 5);
    encoder.set(1.0f, 6);
    encoder.set(head.preserve_exposure, 7);
    encoder.set(toning.shadows.mapped() * t, 8);
    encoder.set(toning.midtones.mapped() * t, 9);
    encoder.set(toning.highlights.mapped() * t, 10);
    encoder.set(head.blending.opacity, 11);
    // Preserving density is a choice of blending mode, 2 when set and 0 when not.
    encoder.set(head.preserve_density ? kColorBlending : kNormalBlending, 12);
}

std::size_t ColorHeadKernel::texels_per_item() const {
    return 8;
}

} // namespace morvanta
