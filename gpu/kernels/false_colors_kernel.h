// Exposure zones: every pixel's colour replaced by one of the 16 palette colours chosen by its
// luma ("kernel_falseColor", gpu/framework/shaders/shared/FalseColor.cl), with a legend at the
// left of the frame (a grey ramp bar that the mapping turns into the bands, and a scale with
// tick labels beside it), both drawn by overlay passes.
#pragma once

#include "gpu/kernels/overlay_kernel.h"

#include <memory>
#include <string>

namespace morvanta {

struct MemoryHolder;

class FalseColorsKernel : public OverlayKernel {
public:
    static constexpr const char* kMapKernelName = "kernel_falseColor";

    struct Options {
        // Draw the legend.
        bool scale_enabled = true;
    };

    FalseColorsKernel(const void* command_queue, Options options,
                      const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~FalseColorsKernel() override;

    // Takes effect at the next process.
    void set_option(Options options);
    // Fits the legend pictures of the destination's size class.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    // Bar, mapping, scale. A legend picture that could not be had is skipped; the mapping is
    // always drawn.
    void process() override;
    using Kernel::process;

private:
    // A working texture of the destination's descriptor, kept while the descriptor holds.
    std::shared_ptr<TextureHolder> working(std::shared_ptr<TextureHolder>& slot);

    Options m_options;
    std::shared_ptr<MemoryHolder> m_color_map;
    int m_levels = 0;
    std::shared_ptr<Kernel> m_map_pass;
    std::shared_ptr<OverlayKernel> m_scale_pass;
    std::shared_ptr<TextureHolder> m_bar_output;
    std::shared_ptr<TextureHolder> m_map_output;
};

} // namespace morvanta
