// Composites the gate's four border pieces and its two perforation strips into one frame and
// writes the perforation mask beside it ("kernel_morvanta_overscan",
// gpu/framework/shaders/shared/OverscanAssemble.cl).
#pragma once

#include "film/overscan/overscan_params.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

struct MemoryHolder;

class OverscanAssembleKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_overscan";

    // The kernel reads no source: one may be given or not.
    OverscanAssembleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           const std::shared_ptr<TextureHolder>& gate_left,
                           const std::shared_ptr<TextureHolder>& gate_right,
                           const std::shared_ptr<TextureHolder>& gate_top,
                           const std::shared_ptr<TextureHolder>& gate_bottom,
                           const std::shared_ptr<TextureHolder>& perforation_left,
                           const std::shared_ptr<TextureHolder>& perforation_right,
                           const overscan_params_t& params, bool wait_until_completed,
                           const std::string& library_path);
    ~OverscanAssembleKernel() override;

    // One dispatch over the destination. The mask is made with the destination's descriptor on
    // the first run.
    void process() override;
    using Kernel::process;

    const std::shared_ptr<TextureHolder>& damage_mask() const { return m_damage_mask; }

private:
    std::shared_ptr<TextureHolder> m_pieces[6];
    overscan_params_t m_params;
    std::shared_ptr<TextureHolder> m_damage_mask;
    std::shared_ptr<MemoryHolder> m_buffer;
    // Bound as the unread source, so the destination is never bound twice.
    std::shared_ptr<TextureHolder> m_unused_source;
};

} // namespace morvanta
