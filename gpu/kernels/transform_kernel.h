// Scales, turns and shifts a picture about the centre of its frame ("kernel_transformation",
// gpu/framework/shaders/shared/Transformation.cl). Texel centres are read, so the identity
// copies; uncovered texels are opaque black. Source and destination may be one texture.
#pragma once

#include "gpu/framework/kernel.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class TransformKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_transformation";

    struct Options {
        // Shift in fractions of the frame: the picture centre lands at 0.5 - x.
        float x = 0.0f;
        float y = 0.0f;
        // Radians.
        float angle = 0.0f;
        float scale_x = 1.0f;
        float scale_y = 1.0f;
    };

    TransformKernel(const void* command_queue, const Options& options,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~TransformKernel() override;

    // In place, renders into a texture of the destination's descriptor, then copies it into the
    // destination. Without a destination nothing happens.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

protected:
    std::size_t texels_per_item() const override;

private:
    Options m_options;
};

} // namespace morvanta
