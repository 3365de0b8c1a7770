// Clipping view: pixels whose luma is at or below the low threshold turn pure blue, at or above
// the high one pure red ("kernel_clipping_colors",
// gpu/framework/shaders/shared/ClippingColors.cl).
#pragma once

#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class ClippingColorsKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_clipping_colors";

    struct Options {
        float low = 0.0f;
        float high = 1.0f;
    };

    ClippingColorsKernel(const void* command_queue, Options options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path);
    ClippingColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path);
    ~ClippingColorsKernel() override;

    void set_options(Options options);
    void setup(CommandEncoder& encoder) override;

private:
    Options m_options;
};

} // namespace morvanta
