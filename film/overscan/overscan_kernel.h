// The film gate effect: the picture set into the window of the chosen gate, what another stage
// draws inside the gate (GateInterior), the gate's border and perforation strips laid over it,
// and the perforation mask published to the texture kernels of the same chain. The frame keeps the
// destination's size; the picture shrinks inside it by the lens zoom. Runs on the chain's thread.
#pragma once

#include "core/states/state.h"
#include "film/resources/overscan_bundle_definition.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/gate_interior.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

namespace impl {
struct OverscanKernelImpl;
struct PlacedGate;
} // namespace impl

class OverscanKernel : public PassKernel, public OverscanMask {
public:
    OverscanKernel(const void* command_queue, const states::Overscan& record,
                   const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~OverscanKernel() override;

    void set_state(const states::Overscan& record);
    // What is drawn inside the gate; null draws nothing.
    void set_interior(std::shared_ptr<const GateInterior> interior);
    // The text the next render's source is kept under by the render graph (the same text means
    // the same texels). With it, the placed picture, the gate layer and the mask made from an
    // equal source and record are kept, so that only the interior is drawn again; without it
    // (the chain) nothing is kept. Told for one render only.
    void set_source_key(std::string key);
    // How many gate layers kernels of this class assembled in this process.
    static std::uint64_t layers_assembled();

    // One render from the source to the destination. Without a gate (switched off, unknown or
    // not assembled) it draws the interior or copies, and tells the listeners there is no mask.
    void process() override;
    using Kernel::process;

    // The placement the render computes, for a picture of `picture` texels (landscape).
    struct Placement {
        float fit = 1.0f;        // A
        float gate_scale = 1.0f; // Bs
        float lens_zoom = 1.0f;  // L
        float x = 0.0f;          // X: the picture centre's shift, in frame widths
        float y = 0.0f;          // Y
    };
    static Placement placement(const OverscanBundleDefinition& bundle,
                               const states::Overscan& overscan, std::size_t picture_width,
                               std::size_t picture_height, bool portrait);

private:
    void fall_back();
    void publish(const std::shared_ptr<TextureHolder>& mask);
    // Steps 1-11 but the interior and the border: null when there is no gate to draw.
    std::shared_ptr<impl::PlacedGate>
    place(const std::shared_ptr<OverscanBundleDefinition>& bundle);
    // The interior and the border on a placed picture, back into the destination's orientation
    // and region; false when the region cannot be cut out.
    bool compose(const impl::PlacedGate& placed);

    std::shared_ptr<impl::OverscanKernelImpl> m_impl;
};

} // namespace morvanta
