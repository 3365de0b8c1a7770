// Film grain: the picture softened to the film's optical resolution, a grain texture generated
// at the reference canvas resolution ("kernel_film_grain_generator") and overlaid tone by tone
// ("kernel_film_grain_resampler", film/effects/grain/FilmGrain.cl), limited to the
// picture by the overscan mask.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvanta {

class FilmGrainGenerator : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_film_grain_generator";
    static constexpr const char* kKernelName8Bit = "kernel_film_grain_generator_8bit";

    struct Options {
        std::uint32_t is_clustered = 1;
        float cluster_size = 1.6f;
        float scale = 1.0f;
        std::uint32_t colored = 1;
        float color = 0.5f;
        float rotation = 1.0f;
        // Selects the "_8bit" kernels, which the program does not carry: an 8-bit grain texture
        // never occurs.
        bool eight_bit = false;
    };

    FilmGrainGenerator(const void* command_queue, const Options& options,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~FilmGrainGenerator() override;

    // Draws a new timer on every call, so every render has its own pattern.
    void setup(CommandEncoder& encoder) override;
    std::size_t texels_per_item() const override;
    using Kernel::process;
    // Generates the texels of the region set below, or of the whole destination.
    void process() override;
    // Only the top-left width x height texels are written (the width rounded up to a whole
    // work-item's run); the rest of the texture is left unwritten. A zero extent writes the whole
    // texture. The values do not depend on the region.
    void set_region(std::size_t width, std::size_t height);

private:
    Options m_options;
    std::size_t m_region_width = 0;
    std::size_t m_region_height = 0;
};

namespace impl {

class FilmGrainKernelImpl : public morvanta::Kernel {
public:
    static constexpr const char* kKernelName = "kernel_film_grain_resampler";
    static constexpr const char* kKernelName8Bit = "kernel_film_grain_resampler_8bit";

    FilmGrainKernelImpl(const void* command_queue, const states::Grain& record, bool eight_bit,
                        const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& grain_texture,
                        const std::shared_ptr<TextureHolder>& overscan_mask,
                        bool wait_until_completed, const std::string& library_path);
    ~FilmGrainKernelImpl() override;

    void setup(CommandEncoder& encoder) override;

private:
    states::Grain m_record;
    std::shared_ptr<TextureHolder> m_grain_texture;
    std::shared_ptr<TextureHolder> m_overscan_mask;
};

} // namespace impl

class FilmGrainKernel : public Kernel, public OverscanMask {
public:
    FilmGrainKernel(const void* command_queue, const states::Grain& record,
                    const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmGrainKernel() override;

    // Keeps a copy and derives the generator's options; runs nothing. The canvas size stays the
    // one the kernel was built with.
    void set_state(const states::Grain& record);
    // Called by the gate's listener; an empty pointer means no mask.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);

    using Kernel::process;
    // Does nothing without a source or a destination.
    void process() override;
    void setup(CommandEncoder& encoder) override;

    const FilmGrainGenerator::Options& get_options() const { return m_options; }

    // The host derivations, exposed so that the sizes they give can be checked.
    struct Plan {
        // Canvas pixels per destination pixel.
        float canvas_ratio = 1.0f;
        float softening_radius = 0.0f;
        std::size_t grain_width = 0;
        std::size_t grain_height = 0;
        // The top-left part of the grain texture that the resampler reads: a larger grain size
        // reads only 1 / size of each side.
        std::size_t generated_width = 0;
        std::size_t generated_height = 0;
    };
    // For a destination of width x height and the viewport's normalised size (1, 1 without
    // one), within the device's largest 2D texture.
    Plan plan(std::size_t width, std::size_t height, float viewport_width, float viewport_height,
              std::size_t max_width, std::size_t max_height) const;
    static Plan plan(const states::Grain& record, states::Grain::CanvasSize canvas,
                     std::size_t width, std::size_t height, float viewport_width,
                     float viewport_height, std::size_t max_width, std::size_t max_height);
    // How many pixels either side of one a run over a whole frame of width x height reads: the
    // softening of the picture the grain follows.
    static int halo(const states::Grain& record, std::size_t width, std::size_t height);

private:
    states::Grain m_record;
    states::Grain::CanvasSize m_canvas_size;
    FilmGrainGenerator::Options m_options;
    std::shared_ptr<TextureHolder> m_overscan_mask;
};

} // namespace morvanta
