// Halation: a red-orange glow that bright areas spread into their dark surroundings. Masks,
// morphology and blurs run on a copy at most `basic_size` rows high for the whole frame, a
// region's share of it for a tile or viewport (gpu/kernels/glow_plane.h); one layer pass
// composites the glow at full resolution (film/effects/halation/FilmHalation.cl), weighted by
// the overscan mask.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/blend_kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class HalationKernel : public ResampleKernel, public OverscanMask {
public:
    static constexpr const char* kLayerKernelName = "kernel_halation_layer";
    // The layer, mask and contrast texel by texel: the readable forms the run forms are tested
    // against.
    static constexpr const char* kLayerTexelwiseKernelName = "kernel_halation_layer_texelwise";
    static constexpr const char* kMaskKernelName = "kernel_halation_mask";
    static constexpr const char* kMaskTexelwiseKernelName = "kernel_halation_mask_texelwise";
    static constexpr const char* kContrastKernelName = "kernel_halation_contrast";
    static constexpr const char* kContrastTexelwiseKernelName =
        "kernel_halation_contrast_texelwise";

    HalationKernel(const void* command_queue, const states::Halation& record,
                   const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~HalationKernel() override;

    // Keeps a copy; everything derived is computed in each run.
    void set_state(const states::Halation& record);
    // Called by the gate's listener; an empty pointer means no mask.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);

    using Kernel::process;
    // The result lands in the destination given last; the base's destination is the working copy.
    // Without a source it throws the framework's "get_encoder_size must be defined" error.
    void process() override;
    std::shared_ptr<TextureHolder> get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    // What a run derives for a source of width x height (the viewport as set).
    struct Plan {
        std::size_t working_width = 0;
        std::size_t working_height = 0;
        // Blur radii of red and green in working pixels; the second blur takes (P + 1) times.
        float r1 = 0.0f;
        float r2 = 0.0f;
        float second_r1 = 0.0f;
        float second_r2 = 0.0f;
        std::size_t dilate_size = 0;
    };
    Plan plan(std::size_t width, std::size_t height) const;
    static Plan plan(const states::Halation& record, const ViewPortHolder* viewport,
                     std::size_t width, std::size_t height);
    // How many pixels either side of one a run over a whole frame of width x height reads.
    static int halo(const states::Halation& record, std::size_t width, std::size_t height);

    // Runs the layer, mask and contrast passes texel by texel (and the contrast apart from the
    // resample and the blurs' curves), as the tests' reference.
    void use_texelwise_passes();
    // Blurs through GaussianBlur's planes and makes every pass the shortcuts leave out (the
    // erosions and blends at zero smoothness): the reference of the fast passes.
    void use_reference_passes();

private:
    void bind_arguments();

    states::Halation m_record;
    std::shared_ptr<TextureHolder> m_final_destination;
    std::shared_ptr<TextureHolder> m_resampled;
    std::shared_ptr<TextureHolder> m_halation_mask;
    std::shared_ptr<TextureHolder> m_halation;
    std::shared_ptr<TextureHolder> m_overscan_mask;
    std::shared_ptr<Kernel> m_layer_kernel;
    std::shared_ptr<Kernel> m_mask_kernel;
    std::shared_ptr<Kernel> m_contrast_kernel;
    std::shared_ptr<BlendKernel> m_blend_kernel;
    bool m_reference = false;
    bool m_texelwise = false;
};

} // namespace morvanta
