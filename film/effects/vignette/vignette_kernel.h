// Vignette: an elliptical gradient in exposure stops towards the frame's edges, laid out in
// full-frame coordinates from the viewport ("kernel_vignette",
// film/effects/vignette/Vignette.cl). Not limited by the overscan mask. With the gate on, the
// gate draws it inside its window through inside_gate().
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/gate_interior.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

namespace impl {
class VignetteInsideGate;
} // namespace impl

class VignetteKernel : public Kernel, public OverscanMask {
public:
    static constexpr const char* kKernelName = "kernel_vignette";

    // Source and destination may be the same texture.
    VignetteKernel(const void* command_queue, const states::Vignette& record,
                   const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~VignetteKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const states::Vignette& record);

    using Kernel::process;
    // Does nothing without a source; in place it renders into a temporary.
    void process() override;
    void setup(CommandEncoder& encoder) override;

    // What the gate draws inside its window: this stage's record as set_state keeps it, moved
    // and scaled with the picture the gate placed.
    std::shared_ptr<const GateInterior> inside_gate() const;

protected:
    std::size_t texels_per_item() const override;

private:
    // Holds the record, shared with the gate.
    std::shared_ptr<impl::VignetteInsideGate> m_inside;
};

} // namespace morvanta
