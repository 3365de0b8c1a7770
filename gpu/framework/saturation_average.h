// Averages the Lab chroma over a neighbourhood, keeping lightness and alpha, by passes of
// "kernel_saturation_average" (film/effects/ca_reduction/CAReduction.cl).
#pragma once

#include "gpu/framework/morph_kernel.h"

namespace morvanta {

class SaturationAverage : public MorphKernel {
public:
    SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                      std::size_t passes, bool wait_until_completed,
                      const std::string& library_path);

protected:
    // Eight texels along each pass per work-item (MORPH_RUN in the kernel's code).
    std::size_t texels_per_item() const override;
};

} // namespace morvanta
