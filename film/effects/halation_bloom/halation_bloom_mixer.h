// Halation and bloom together, both drawn from the same source, so the bloom's glow of the
// untouched picture goes on top of the halated one. Without a mask view the bloom's last pass
// adds its glow over the halated picture; with one each renders into a texture of its own,
// combined with the source in one pass (film/effects/halation_bloom/HalationBloomMixer.cl).
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

// What the mix reads of the state: the two effects' records.
struct HalationBloomInputs {
    states::Halation halation;
    states::Bloom bloom;
};
HalationBloomInputs halation_bloom_inputs(const State& state);

class HalationBloomMixer : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_halation_bloom_mixer";

    HalationBloomMixer(const void* command_queue, const HalationBloomInputs& inputs,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~HalationBloomMixer() override;

    // Keeps the two mask views for the mix and a copy in which the bloom always renders its glow
    // alone and the halation its whole picture.
    void set_state(const HalationBloomInputs& inputs);
    // Passed on to both effects.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);

    using Kernel::process;
    // Throws without a source.
    void process() override;
    void setup(CommandEncoder& encoder) override;

protected:
    // A run of texels along x per work-item (MVNT_RUN in its code).
    std::size_t texels_per_item() const override;

private:
    HalationBloomInputs m_inputs;
    bool m_bloom_mask_mode = false;
    bool m_halation_mask_mode = false;
    std::shared_ptr<TextureHolder> m_bloom_texture;
    std::shared_ptr<TextureHolder> m_halated_texture;
    std::shared_ptr<TextureHolder> m_overscan_mask;
};

} // namespace morvanta
