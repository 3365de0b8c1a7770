// One frame of gate weave: the picture scaled, turned and shifted about its centre by the
// State's gate weave record ("kernel_gate_weave", gpu/framework/shaders/shared/GateWeave.cl),
// read from a copy of the source. Texel centres are read, so the record's defaults copy; what
// the moved picture leaves uncovered is opaque black.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class GateWeaveKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_gate_weave";

    GateWeaveKernel(const void* command_queue, const states::GateWeave& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~GateWeaveKernel() override;

    using Kernel::process;
    // Copies the source into a texture of the destination's descriptor, then transforms it
    // into the destination. Nothing without a source and a destination.
    void process() override;

private:
    states::GateWeave m_record;
};

} // namespace morvanta
