// Blends an overlay over the source into the destination in one of the nine modes of
// gpu/framework/shaders/lib/blend.cl ("kernel_blend" in
// gpu/framework/shaders/generic/BlendKernel.cl), through a mask scaled by the opacity. Without a
// mask the mask is 1 everywhere.
#pragma once

#include "gpu/framework/kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/shader_types.h"

#include <memory>
#include <string>

namespace morvanta {

class BlendKernel : public Kernel {
public:
    BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination,
                const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity, MVNT_BlendingMode mode,
                MVNT_InterpolationMode int_mode, bool wait_until_completed,
                const std::string& library_path);

    // Reads a texture that is bound twice from a copy, since one image must not be bound as two
    // arguments. Throws std::runtime_error without an overlay or when the destination is also
    // read.
    void process() override;
    void setup(CommandEncoder& encoder) override;

    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    void set_opacity(float opacity);

protected:
    // Eight texels per work-item (MVNT_RUN in the device library).
    std::size_t texels_per_item() const override;

private:
    std::shared_ptr<TextureHolder> m_overlay;
    std::shared_ptr<TextureHolder> m_mask;
    // The mask is the 1 x 1 of ones made for a kernel given none: the kernel then takes the
    // opacity itself instead of sampling it.
    bool m_placeholder_mask = false;
    float m_opacity;
    int m_mode;
    int m_int_mode;
    // The overlay and mask of the run in progress, copied where they alias another argument.
    std::shared_ptr<TextureHolder> m_bound_overlay;
    std::shared_ptr<TextureHolder> m_bound_mask;
};

} // namespace morvanta
