// Chromatic-aberration reduction: colour fringes along high-contrast edges next to highlights are
// found on a copy reduced to at most `basic_size` rows, and the masked pixels take a locally
// averaged chroma at full resolution while keeping their lightness. Runs out of place.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/resample_kernel.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class CAReductionKernel : public ResampleKernel {
public:
    static constexpr const char* kOverlayKernelName = "kernel_ca_reduction_overlay";
    static constexpr const char* kReductionKernelName = "kernel_ca_reduction";

    struct Size {
        std::size_t width = 0;
        std::size_t height = 0;
    };

    CAReductionKernel(const void* command_queue, const states::CAReduction& record,
                      const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~CAReductionKernel() override;
    // The sub-kernels' callbacks refer to this object.
    CAReductionKernel(const CAReductionKernel&) = delete;
    CAReductionKernel& operator=(const CAReductionKernel&) = delete;

    // Keeps a copy for the next run; dispatches nothing.
    void set_state(const states::CAReduction& record);
    // The working images are held only during the run; the texture pool keeps them for the next
    // run of the same size. Throws std::runtime_error without a source and a distinct
    // destination.
    void process() override;
    using Kernel::process;
    std::shared_ptr<TextureHolder> get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    // The source's extent scaled by min(basic_size / height, 1), each side truncated and at least
    // one texel; a scale that is not a number counts as 1.
    static Size working_size(std::size_t width, std::size_t height, float basic_size);
    // The mapped details (the blur radius), held within [0, the slider's mapped top].
    static float details_radius(const states::CAReduction& record);
    // How many pixels either side of one a run over a whole frame of width x height reads.
    static int halo(const states::CAReduction& record, std::size_t width, std::size_t height);

private:
    static std::size_t average_size(float radius);

    states::CAReduction m_record;
    std::shared_ptr<TextureHolder> m_destination;
    std::shared_ptr<Kernel> m_overlay;
    std::shared_ptr<Kernel> m_reduction;
    // The working images of the running pass, which the sub-kernels' callbacks bind.
    std::shared_ptr<TextureHolder> m_reduced;
    std::shared_ptr<TextureHolder> m_highlights;
    std::shared_ptr<TextureHolder> m_edges;
    std::shared_ptr<TextureHolder> m_ca_path;
};

} // namespace morvanta
