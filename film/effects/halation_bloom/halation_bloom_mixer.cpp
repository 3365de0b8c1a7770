/*
 * Mixes halation and bloom of one source by running a temporary kernel for each enabled effect.
 * When possible the effects chain straight into the destination, the halated picture serving as
 * the bloom's base. Otherwise each fills a pooled layer and the mixer's own pass combines them,
 * with setup binding layers and flags. The state must be set first, since it fixes the mode each
 * effect renders in.
 */
#include "film/effects/halation_bloom/halation_bloom_mixer.h"

#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <stdexcept>

namespace morvanta {

HalationBloomInputs halation_bloom_inputs(const State& state) {
    return {state.halation_options, state.bloom_options};
}

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const HalationBloomInputs& inputs,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination,
                                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path) {
    set_state(inputs);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::set_state(const HalationBloomInputs& inputs) {
    m_bloom_mask_mode = inputs.bloom.mask_view.mode;
    m_halation_mask_mode = inputs.halation.mask_view.mode;
    m_inputs = inputs;
    // The callers' mask views were saved above because these two writes replace them in the copy:
    // the bloom is forced to glow only, the halation to its whole picture.
    m_inputs.bloom.mask_view.mode = true;
    m_inputs.halation.mask_view.mode = false;
}

void HalationBloomMixer::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscan_mask = mask;
}

void HalationBloomMixer::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source texture");
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    const bool halation = m_inputs.halation.enabled;
    const bool bloom = m_inputs.bloom.enabled;
    TextureDesc desc = source->get_desc();
    // Layers keep the source's size but hold half floats, so values above 1.0 survive whatever the
    // source's format.
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    auto run_halation = [&](const std::shared_ptr<TextureHolder>& into) {
        HalationKernel kernel(queue, m_inputs.halation, nullptr, nullptr, wait, library);
        kernel.set_viewport(get_viewport());
        kernel.set_overscan_mask(m_overscan_mask);
        kernel.process(source, into);
    };
    auto run_bloom = [&](const states::Bloom& record, const std::shared_ptr<TextureHolder>& base,
                         const std::shared_ptr<TextureHolder>& into) {
        FilmBloomKernel kernel(queue, record, nullptr, nullptr, wait, library);
        kernel.set_viewport(get_viewport());
        kernel.set_overscan_mask(m_overscan_mask);
        kernel.set_base(base);
        kernel.process(source, into);
    };

    // Without a mask view each effect's own last pass writes the mix: no full-size layer is
    // kept for a pass of its own.
    const bool mask_view = (halation && m_halation_mask_mode) || (bloom && m_bloom_mask_mode);
    // Only an enabled effect's mask view counts: with the bloom off, its mask flag does not block
    // this path. An in-place run is kept out because an effect would write the texture it is still
    // reading. With both effects off nothing here would fill the destination, so the mixer's own
    // pass has to.
    if (destination && destination != source && !mask_view && (halation || bloom)) {
        if (halation && bloom) {
            desc.label = "halation bloom mix: halation";
            m_halated_texture = TexturePool::shared().acquire(queue, desc);
            run_halation(m_halated_texture);
            // Halation has to run first, as its output is the base here; the bloom still takes its
            // glow from the untouched source.
            run_bloom(m_inputs.bloom, m_halated_texture, destination);
            m_halated_texture.reset();
        } else if (halation) {
            run_halation(destination);
        } else {
            // There is no base to add the glow to, so the bloom must write the whole picture
            // itself. Changing a local copy leaves the forced mode in m_inputs for later runs.
            states::Bloom record = m_inputs.bloom;
            record.mask_view.mode = false;
            run_bloom(record, nullptr, destination);
        }
        return;
    }

    // Pooled: the pass reads only the layers of the enabled effects, which write them whole.
    desc.label = "halation bloom mix: bloom";
    // Both layers are acquired even when one effect is off, because setup binds both.
    m_bloom_texture = TexturePool::shared().acquire(queue, desc);
    desc.label = "halation bloom mix: halation";
    m_halated_texture = TexturePool::shared().acquire(queue, desc);
    if (halation) {
        run_halation(m_halated_texture);
    }
    if (bloom) {
        run_bloom(m_inputs.bloom, nullptr, m_bloom_texture);
    }
    // The qualified call runs the base's pass instead of re-entering this override. The layers are
    // released only afterwards, since setup reads them from the members.
    Kernel::process();
    m_bloom_texture.reset();
    m_halated_texture.reset();
}

std::size_t HalationBloomMixer::texels_per_item() const {
    return 8;
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
    // OpenCL does not allow bool as a kernel argument type, so flags travel as 32-bit integers.
    auto flag = [](bool value) { return static_cast<std::uint32_t>(value ? 1 : 0); };
    encoder.set(m_bloom_texture, 2);
    encoder.set(m_halated_texture, 3);
    encoder.set(flag(m_inputs.bloom.enabled), 4);
    encoder.set(flag(m_inputs.halation.enabled), 5);
    // These are the saved mask views; the modes in m_inputs are constant after set_state and would
    // say nothing.
    encoder.set(flag(m_bloom_mask_mode), 6);
    encoder.set(flag(m_halation_mask_mode), 7);
}

} // namespace morvanta
