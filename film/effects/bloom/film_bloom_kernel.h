// Bloom: the bright parts of the picture glow into their surroundings. On a box-averaged copy
// about `basic_size` rows high for the whole frame (a region's share of it for a tile or
// viewport, gpu/kernels/glow_plane.h) it draws an edge mask, extracts the emitted light,
// weights it by the edges and blurs it widely; one pass adds the glow over the full-resolution
// source or a base picture of it (film/effects/bloom/FilmBloom.cl), weighted by the overscan
// mask.
#pragma once

#include "core/states/state.h"
#include "film/effects/bloom/film_bloom_emitter_kernel.h"
#include "gpu/framework/edges_detector.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class FilmBloomKernel : public ResampleKernel, public OverscanMask {
public:
    static constexpr const char* kGlowBlenderName = "kernel_glowBlender";
    static constexpr const char* kGlowBlendRuns = "kernel_glow_blend_runs";

    // The base's own pass (the downscale) runs on the default program without waiting; the
    // others take the given flag and program.
    FilmBloomKernel(const void* command_queue, const states::Bloom& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmBloomKernel() override;

    // Keeps a copy; everything derived is computed in each run.
    void set_state(const states::Bloom& record);
    // Called by the gate's listener; an empty pointer means no mask.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    // A picture of the source (of its size) the glow is added over instead of the source, in the
    // same pass; the mask view is then not drawn. Empty: the source.
    void set_base(const std::shared_ptr<TextureHolder>& base);

    // Runs the texel-by-texel forms of its kernels, as the tests' reference.
    void use_texelwise() { m_texelwise = true; }

    using Kernel::process;
    // The result lands in the destination given last. Throws without a source or destination.
    void process() override;
    std::shared_ptr<TextureHolder> get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    struct Size {
        std::size_t width = 0;
        std::size_t height = 0;
    };
    // The working size for a source of width x height (the viewport as set).
    Size working_size(std::size_t width, std::size_t height) const;
    static Size working_size(const states::Bloom& record, const ViewPortHolder* viewport,
                             std::size_t width, std::size_t height);
    // How many pixels either side of one a run over a whole frame of width x height reads.
    static int halo(const states::Bloom& record, std::size_t width, std::size_t height);
    // Derived from the record, with the radii bounded.
    static FilmBloomEmitterKernel::Options emitter_options(const states::Bloom& bloom);
    static EdgesDetector::Options edges_options(const states::Bloom& bloom);
    static float diffusion_radius(const states::Bloom& bloom);
    static float edge_radius(const states::Bloom& bloom);

private:
    states::Bloom m_record;
    std::shared_ptr<TextureHolder> m_final_destination;
    std::shared_ptr<TextureHolder> m_resampled;
    std::shared_ptr<TextureHolder> m_blurred;
    // What the blend reads as the blurred glow: m_blurred, or the reduced plane it would be
    // expanded from.
    std::shared_ptr<TextureHolder> m_glow;
    std::shared_ptr<TextureHolder> m_edges;
    std::shared_ptr<TextureHolder> m_emitter;
    std::shared_ptr<TextureHolder> m_overscan_mask;
    std::shared_ptr<TextureHolder> m_base;
    // Bound in place of a base the blend does not read.
    std::shared_ptr<TextureHolder> m_no_base;
    bool m_texelwise = false;
    bool m_wait;
    std::string m_library;

    // The full-resolution pass that adds the blurred glow.
    void blend_glow();
};

} // namespace morvanta
