// Scan grain: the picture softened, then a fine noise computed on its pixel grid and overlaid
// tone by tone ("kernel_scan_grain", film/effects/grain/ScanGrain.cl). A viewport or a tile
// places each pixel in the whole frame, so that it shows the noise the frame has there. No
// overscan mask; alpha becomes 1.
#pragma once

#include "core/states/state.h"
#include "film/effects/grain/film_grain_kernel.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class ScanGrainKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_scan_grain";

    ScanGrainKernel(const void* command_queue, const states::Grain& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ScanGrainKernel() override;

    // Keeps a copy and derives the options; runs nothing. The canvas size stays the one the
    // kernel was built with.
    void set_state(const states::Grain& record);

    // Eight texels of a row per work-item.
    std::size_t texels_per_item() const override;
    using Kernel::process;
    // Does nothing without a source or a destination.
    void process() override;

    // The kernel's `scale` argument for a whole frame of width x height.
    float noise_scale(std::size_t width, std::size_t height) const;
    // The softening radius for a whole frame of width x height.
    float softening_radius(std::size_t width, std::size_t height) const;
    static float softening_radius(const states::Grain& record, states::Grain::CanvasSize canvas,
                                  std::size_t width, std::size_t height);
    // The softening radius at canvas_ratio canvas pixels per destination pixel.
    static float softening_radius(const states::Grain& record, float canvas_ratio);
    // How many pixels either side of one a run over a whole frame of width x height reads.
    static int halo(const states::Grain& record, std::size_t width, std::size_t height);

private:
    states::Grain m_record;
    states::Grain::CanvasSize m_canvas_size;
    FilmGrainGenerator::Options m_options;
};

} // namespace morvanta
