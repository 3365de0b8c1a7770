// The light a bloom glows from (film/effects/bloom/FilmBloomEmitter.cl): the picture
// above the threshold (the rest dimmed by the falloff), blurred, amplified, and weakened inside
// wide bright areas by an inverse mask.
#pragma once

#include "gpu/framework/kernel.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class FilmBloomEmitterKernel : public Kernel {
public:
    // The threshold, and the complement the inverse mask is blurred from (arguments 4 and 5:
    // its texture and whether the destination holds half floats), texel by texel.
    static constexpr const char* kKernelName = "kernel_glowUpperThresholdInverse";
    // The same and the brightness pass with sixteen texels per work-item.
    static constexpr const char* kThresholdRuns = "kernel_glow_threshold_runs";
    static constexpr const char* kBrightnessRuns = "kernel_glow_brightness_runs";

    struct Options {
        float upper_threshold = 0.6f;
        float glow_radius = 8.4f;
        // The gain is 2^(2.5 brightness).
        float brightness = 0.55f;
        float inverse_mask_radius = 268.8f;
        // 0 keeps the pixels below the threshold, 1 blacks them out.
        float falloff = 0.3f;
    };

    FilmBloomEmitterKernel(const void* command_queue, Options options,
                           const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           bool wait_until_completed, const std::string& library_path);
    ~FilmBloomEmitterKernel() override;

    using Kernel::process;
    // Needs a source and a destination of one size.
    void process() override;
    void setup(CommandEncoder& encoder) override;

    // The inverse mask of the last run; kept while the source's descriptor stays the same.
    const std::shared_ptr<TextureHolder>& get_inverse_target() const { return m_inverse_target; }
    // Also writes the emitter weighted by the edge mask (its red or green, the larger) into
    // `masked`, of the destination's size, in the brightness pass. Empty: not drawn.
    // `unresampled`: the edges are the plane that a bilinear resample into a texture of the
    // destination's size would have been made from, read in its place.
    void set_edges(const std::shared_ptr<TextureHolder>& edges,
                   const std::shared_ptr<TextureHolder>& masked, bool unresampled = false);
    // Runs the texel-by-texel kernels, as the tests' reference.
    void use_texelwise() { m_texelwise = true; }

protected:
    std::size_t texels_per_item() const override;

private:
    Options m_options;
    std::shared_ptr<TextureHolder> m_inverse_target;
    // The glow blur writes here and the brightness pass reads it back into the destination,
    // since no pass may read and write one image.
    std::shared_ptr<TextureHolder> m_scratch;
    std::shared_ptr<TextureHolder> m_edges;
    std::shared_ptr<TextureHolder> m_masked;
    bool m_edges_unresampled = false;
    // Bound in place of the edges and the weighted emitter when none are set.
    std::shared_ptr<TextureHolder> m_no_edges;
    std::shared_ptr<TextureHolder> m_no_masked;
    bool m_texelwise = false;
};

} // namespace morvanta
