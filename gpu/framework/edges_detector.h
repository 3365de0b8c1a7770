// Edge strength of an image ("kernel_derivative_edges" in shaders/shared/EdgesDetector.cl):
// smoothed by a FastBlur, differentiated sixteen texels per work-item (in vector lanes away from
// the edges), smoothed again and resampled into the destination.
#pragma once

#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class EdgesDetector : public Kernel {
public:
    struct Options {
        // The first smoothing uses radius (1 - detail) x 15 + 1.
        float detail = 0.0f;
        // Radius of the second smoothing.
        float smoothing = 0.0f;
        // Sampling distance of the derivative in texels.
        float radius = 1.0f;
        float edgeStrength = 1.0f;
    };

    EdgesDetector(const void* command_queue, const Options& options,
                  const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);

    // Throws std::runtime_error without both textures.
    void process() override;
    // As process, without the last resample: returns the plane (of the source's size) that a
    // bilinear read at the destination's size turns into the destination's texels, for a reader
    // that reads it so in their place. The destination is left as it was.
    std::shared_ptr<TextureHolder> process_unresampled();
    // How many texels either side of one the detector reads.
    static int reach(const Options& options);
    // Differentiates texel by texel, as the tests' reference.
    void use_texelwise() { m_texelwise = true; }

private:
    std::shared_ptr<TextureHolder> detect();

    Options m_options;
    bool m_texelwise = false;
};

} // namespace morvanta
