// The colour head: cyan, magenta and yellow filtration and split toning of the print, limited to
// the picture area by the overscan mask when the chain has one ("kernel_color_head",
// film/effects/color_head/ColorHead.cl). Display-referred, [0, 1].
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

// What the colour head reads of the state: two parts of the print record.
struct ColorHeadInputs {
    states::ColorHead head;
    states::SplitToning toning;
};
ColorHeadInputs color_head_inputs(const State& state);

class ColorHeadKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_color_head";

    ColorHeadKernel(const void* command_queue, const ColorHeadInputs& inputs,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ColorHeadKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const ColorHeadInputs& inputs);
    // Where the mask is 0 the input shows through; called by the overscan stage's listener.
    // Not while setup of this object runs.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    // Without a mask, binds a 1 x 1 placeholder that the kernel ignores.
    void setup(CommandEncoder& encoder) override;

protected:
    // Sixteen texels per work-item (COLOR_HEAD_TEXELS in the kernel's code).
    std::size_t texels_per_item() const override;

private:
    ColorHeadInputs m_inputs;
    std::shared_ptr<TextureHolder> m_overscanMask;
};

} // namespace morvanta
