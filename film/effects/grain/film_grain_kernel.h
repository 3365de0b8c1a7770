// Film grain: the picture softened to the film's optical resolution, a grain texture generated
// at the reference canvas resolution of the whole frame and overlaid tone by tone
// (film/effects/grain/FilmGrain.cl), limited to the picture by the overscan mask.
// FilmGrainKernel generates only the grain texels its destination reads: their
// picture-independent field, kept between renders (grain_field_cache.h), then the mix with the
// picture. FilmGrainGenerator and FilmGrainKernelImpl are the one-pass form over the whole grain
// texture that it is tested against.
#pragma once

#include "core/states/state.h"
#include "film/effects/grain/grain_field_cache.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // The timer is the held draw of film_grain_random(): one pattern until the source is seeded.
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

    // Mixes and resamples texel by texel, and mixes every box texel of a reduced view where it is
    // read, keeping no box weights: the tests' reference.
    void use_per_sample_forms();

    // Where the destination lies in the whole frame: a viewport's or a tile's normalised origin
    // and size, and the frame's extent in pixels (zero: the destination's extent over the size).
    struct Frame {
        float origin_x = 0.0f;
        float origin_y = 0.0f;
        float size_x = 1.0f;
        float size_y = 1.0f;
        float full_width = 0.0f;
        float full_height = 0.0f;

        // Where a viewport places the destination; the whole frame without one.
        static Frame of(const ViewPortHolder* viewport);
    };

    // The host derivations, exposed so that the sizes they give can be checked.
    struct Plan {
        // Canvas pixels per destination pixel.
        float canvas_ratio = 1.0f;
        float softening_radius = 0.0f;
        // The whole frame's grain texture: a viewport shows the grain the frame has there.
        std::size_t grain_width = 0;
        std::size_t grain_height = 0;
        // The top-left part of the grain texture that the one-pass resampler reads: a larger
        // grain size reads only 1 / size of each side.
        std::size_t generated_width = 0;
        std::size_t generated_height = 0;
        // Destination texel x stands at the whole frame's texel offset + x * step; the
        // resampler divides by last (the frame's last texel, at least 1).
        float offset_x = 0.0f;
        float offset_y = 0.0f;
        float step_x = 1.0f;
        float step_y = 1.0f;
        float last_x = 1.0f;
        float last_y = 1.0f;
        // The destination is the whole frame.
        bool whole = true;
        // The grain texture's columns and rows the destination reads, ascending.
        std::vector<std::int32_t> cols;
        std::vector<std::int32_t> rows;
    };
    // For a destination of width x height within the frame, within the device's largest 2D
    // texture.
    Plan plan(std::size_t width, std::size_t height, const Frame& frame, std::size_t max_width,
              std::size_t max_height) const;
    static Plan plan(const states::Grain& record, states::Grain::CanvasSize canvas,
                     std::size_t width, std::size_t height, const Frame& frame,
                     std::size_t max_width, std::size_t max_height);
    // How many pixels either side of one a run over a whole frame of width x height reads: the
    // softening of the picture the grain follows.
    static int halo(const states::Grain& record, std::size_t width, std::size_t height);

    // Enqueues the field (and a reduced view's box weights) a kernel of the record will read for
    // a picture of this one's shape placed by the viewport, unless the field cache holds them or
    // could not keep them: a render that calls this before making its stages has the device
    // generate them meanwhile.
    static void generate_field_ahead(const void* queue, const states::Grain& record,
                                     const std::shared_ptr<TextureHolder>& picture,
                                     const ViewPortHolder* viewport, const std::string& library);

private:
    struct Field {
        std::shared_ptr<const grain::GrainField> field;
        // The field's texture description, the destination's but for its size and format.
        TextureDesc desc;
    };
    // What the cache keeps the plan's field and box weights under, with the held timer.
    static grain::FieldKey field_key(const void* queue, const FilmGrainGenerator::Options& options,
                                     const Plan& plan);
    // The field of the key, from the cache or generated into it.
    static Field field_of(const void* queue, const FilmGrainGenerator::Options& options,
                          const grain::FieldKey& key, const Plan& plan,
                          const TextureDesc& destination, bool wait, const std::string& library);

    states::Grain m_record;
    states::Grain::CanvasSize m_canvas_size;
    FilmGrainGenerator::Options m_options;
    std::shared_ptr<TextureHolder> m_overscan_mask;
    bool m_per_sample = false;
};

} // namespace morvanta
