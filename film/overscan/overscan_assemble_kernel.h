// Composites the gate's four border pieces and its two perforation strips into one frame and
// writes the perforation mask beside it ("kernel_morvanta_overscan",
// gpu/framework/shaders/shared/OverscanAssemble.cl).
#pragma once

#include "film/overscan/overscan_params.h"
#include "gpu/framework/kernel.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

struct MemoryHolder;

class OverscanAssembleKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_overscan";

    // The frame and the mask beside it, or the frame alone (its mask drawn where it is
    // published, OverscanLayerMaskKernel).
    enum class Output { frame_and_mask, frame };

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
                           const std::string& library_path, Output output = Output::frame_and_mask);
    ~OverscanAssembleKernel() override;

    // One dispatch over the destination. The mask, when written, is made with the destination's
    // descriptor on the first run.
    void process() override;
    using Kernel::process;

    const std::shared_ptr<TextureHolder>& damage_mask() const { return m_damage_mask; }

private:
    Output m_output;
    std::shared_ptr<TextureHolder> m_pieces[6];
    overscan_params_t m_params;
    std::shared_ptr<TextureHolder> m_damage_mask;
    std::shared_ptr<MemoryHolder> m_buffer;
    // Bound as the unread source, so the destination is never bound twice.
    std::shared_ptr<TextureHolder> m_unused_source;
};

// The perforation mask of a gate layer drawn straight where the gate publishes it
// ("kernel_morvanta_overscan_mask"): the layer's mask laid over white as OverscanOverlayKernel
// lays it (opaque, unflipped, centred on the frame), the destination the part of that frame
// from the origin on. One pass in place of the layer's mask, the overlay and the cut.
class OverscanLayerMaskKernel : public Kernel {
public:
    using Pieces = std::array<std::shared_ptr<TextureHolder>, 6>;
    struct Geometry {
        // The layer as assembled, and the part of it laid over the frame.
        std::size_t layer_width = 0, layer_height = 0;
        std::size_t left = 0, top = 0, width = 0, height = 0;
        // The frame it is centred on, and where the destination starts in it.
        std::size_t frame_width = 0, frame_height = 0;
        std::size_t origin_x = 0, origin_y = 0;
    };

    // The pieces and record the layer was assembled from.
    OverscanLayerMaskKernel(const void* command_queue,
                            const std::shared_ptr<TextureHolder>& destination, Pieces pieces,
                            const overscan_params_t& params, const Geometry& geometry,
                            bool wait_until_completed, const std::string& library_path);
    ~OverscanLayerMaskKernel() override;

    void process() override;
    using Kernel::process;

private:
    Pieces m_pieces;
    overscan_params_t m_params;
    Geometry m_geometry;
};

} // namespace morvanta
