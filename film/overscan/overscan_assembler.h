// The gate layer of one render: the current gate's prepared pieces and strips, from the gates
// cache, composited into one frame with its perforation mask. Runs on the render's thread.
#pragma once

#include "core/states/overscan.h"
#include "film/overscan/overscan_assemble_kernel.h"
#include "film/overscan/overscan_params.h"
#include "film/resources/overscan_bundle_definition.h"

#include <memory>

namespace morvanta {

struct TextureHolder;

class OverscanAssembler {
public:
    struct GateLayer {
        // Gate and strips, straight alpha, the size of the prepared gate.
        std::shared_ptr<TextureHolder> frame;
        // (m, m, m, 1): 1 where no strip covers, falling to 0 inside the holes; null when only
        // the frame was asked for.
        std::shared_ptr<TextureHolder> damage_mask;
        // What the layer was assembled from, for a mask drawn elsewhere
        // (OverscanLayerMaskKernel).
        OverscanLayerMaskKernel::Pieces pieces;
        overscan_params_t params;
    };

    // `target` gives the size and queue of the frame the layer is for.
    OverscanAssembler(std::shared_ptr<TextureHolder> target,
                      std::shared_ptr<OverscanBundleDefinition> bundle,
                      const states::Overscan& overscan);

    // Empty when a gate piece or a strip cannot be had.
    std::shared_ptr<GateLayer> assemble(
        OverscanAssembleKernel::Output output = OverscanAssembleKernel::Output::frame_and_mask);

    // The record that places and weighs the strips for a gate texture of `gate_width` texels
    // with a right strip of `right_strip_width`.
    static overscan_params_t make_params(const OverscanBundleDefinition& bundle,
                                         const states::Overscan& overscan, std::size_t gate_width,
                                         std::size_t right_strip_width);

private:
    std::shared_ptr<TextureHolder> m_target;
    std::shared_ptr<OverscanBundleDefinition> m_bundle;
    states::Overscan m_overscan;
};

using GateLayer = OverscanAssembler::GateLayer;

} // namespace morvanta
