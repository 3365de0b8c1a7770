/*
 * Lays film grain over a picture: the source is softened, the noise its pixels need is generated
 * or taken from a cache, and a resampler blends the two. FilmGrainKernel::process starts from a
 * plan that maps destination pixels onto a grain texture sized for the whole frame and lists the
 * columns and rows read. The plan, the generator options and the held random draw form the cache
 * key. Reduced views work from kept box weights, others from a field mixed with the picture first.
 * The helper kernels hold references to the caller's objects and are run at once, as temporaries.
 */
#include "film/effects/grain/film_grain_kernel.h"

#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/grain_field_cache.h"
#include "film/effects/grain/grain_random.h"
#include "gpu/framework/command.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace morvanta {

// The eight-bit choice selects the kernel by name at construction; the remaining options are
// passed as arguments by setup.
FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination,
                                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, options.eight_bit ? kKernelName8Bit : kKernelName, source, destination,
             wait_until_completed, library_path)
    , m_options(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
    encoder.set(m_options.is_clustered, 2);
    encoder.set(m_options.cluster_size, 3);
    encoder.set(m_options.scale, 4);
    encoder.set(m_options.colored, 5);
    encoder.set(m_options.color, 6);
    encoder.set(m_options.rotation, 7);
    // The held draw, cast to float just as field_key casts it for the field kernels.
    encoder.set(static_cast<float>(film_grain_random().held_draw()), 8);
}

std::size_t FilmGrainGenerator::texels_per_item() const {
    return 8;
}

// With a region set, only the first width x height texels are dispatched. A zero on either side
// means no region, and the base kernel's own dispatch is used.
void FilmGrainGenerator::process() {
    if (m_region_width == 0 || m_region_height == 0) {
        Kernel::process();
        return;
    }
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // Missing textures, or one texture for both ends, go to the base kernel, which treats them as
    // it does without a region.
    if (!source || !destination || source == destination) {
        Kernel::process();
        return;
    }
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        setup(encoder);
        // The region is cut to the destination and then counted in whole runs: 100 texels at 8 per
        // item give (100 + 7) / 8 = 13 work-items, which span 104 texels.
        const std::size_t width = std::min(m_region_width, destination->get_width());
        const std::size_t across = texels_per_item();
        return CommandEncoder::Size{(width + across - 1) / across,
                                    std::min(m_region_height, destination->get_height()),
                                    destination->get_depth()};
    });
}

void FilmGrainGenerator::set_region(std::size_t width, std::size_t height) {
    m_region_width = width;
    m_region_height = height;
}

namespace impl {

FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const states::Grain& record,
                                         bool eight_bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain_texture,
                                         const std::shared_ptr<TextureHolder>& overscan_mask,
                                         bool wait_until_completed, const std::string& library_path)
    : morvanta::Kernel(command_queue, eight_bit ? kKernelName8Bit : kKernelName, source,
                       destination, wait_until_completed, library_path)
    , m_record(record)
    , m_grain_texture(grain_texture)
    , m_overscan_mask(overscan_mask) {}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) {
    const states::Grain& grain = m_record;
    // Has to run before m_overscan_mask is bound as argument 8, so that an absent mask has its
    // placeholder by then.
    OverscanMask::mask_or_placeholder(m_overscan_mask, get_command_queue(), get_source(),
                                      "film grain");
    encoder.set(m_grain_texture, 2);
    encoder.set(grain::resample_scale(grain), 3);
    encoder.set(grain::amount_curve(grain), 4);
    encoder.set(grain::curve(grain.shadows), 5);
    encoder.set(grain::curve(grain.midtones), 6);
    encoder.set(grain::curve(grain.highlights), 7);
    encoder.set(m_overscan_mask, 8);
}

} // namespace impl

// Without a viewport the frame keeps its default values, the same ones halo plans with.
FilmGrainKernel::Frame FilmGrainKernel::Frame::of(const ViewPortHolder* viewport) {
    Frame frame;
    if (viewport) {
        frame.origin_x = viewport->get_origin().x;
        frame.origin_y = viewport->get_origin().y;
        frame.size_x = viewport->get_size().x;
        frame.size_y = viewport->get_size().y;
        frame.full_width = viewport->get_full_size().x;
        frame.full_height = viewport->get_full_size().y;
    }
    return frame;
}

// The base is given the pass kernel's name, but process is overridden and builds the kernels that
// do the work, so that name plays no part in the grain.
FilmGrainKernel::FilmGrainKernel(const void* command_queue, const states::Grain& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_pass", source, destination, wait_until_completed,
             library_path)
    , m_record(record)
    , m_canvas_size(grain::canvas_size(record)) {
    // Needed although the record is already copied: it also derives m_options, which the
    // initialiser list does not set.
    set_state(record);
}

FilmGrainKernel::~FilmGrainKernel() = default;

// The options are derived from the record, so both are replaced together; process reads the two
// side by side and would otherwise mix old noise settings with new curves.
void FilmGrainKernel::set_state(const states::Grain& record) {
    m_record = record;
    m_options = grain::generator_options(m_record);
}

void FilmGrainKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscan_mask = mask;
}

// Nothing to bind here: each kernel that process creates binds its own arguments.
void FilmGrainKernel::setup(CommandEncoder&) {}

namespace {

// Canvas pixels per pixel of a width x height picture showing (vw, vh) of the frame.
float canvas_ratio(const states::Grain::CanvasSize& canvas, float width, float height, float vw,
                   float vh) {
    // fmax takes the second operand when the first is NaN.
    const float k = std::fmax(vw * canvas.width / width, vh * canvas.height / height);
    // An empty viewport has no canvas; it would divide by zero below.
    return k > 0.0f && std::isfinite(k) ? k : 1.0f;
}

// False for NaN, infinity, zero and negative values. plan uses it to tell a real frame size from
// an absent or degenerate one.
bool usable(float value) {
    return std::isfinite(value) && value > 0.0f;
}

// The grain texels that destination texels 0 to extent - 1 read: the resampler's 3 x 3 box
// around each. Where the box's centre lies next to a texel edge, the device's rounding of the
// quotient may put it on the other side, so there the box reaches one texel further either way;
// elsewhere a wider box would generate texels no pixel reads (a reduced picture's boxes cover
// most of the grain texture once at most).
std::vector<std::int32_t> read_texels(std::size_t extent, float offset, float step, float last,
                                      std::size_t grain, float scale) {
    // One flag per grain texel, so a texel read by several boxes is listed once and the resulting
    // list is in ascending order.
    std::vector<bool> read(grain, false);
    // Texels per unit of the quotient q: 1000 grain texels at scale 2 give s = 500, which puts q =
    // 0.5 at texel 250.
    const float s = static_cast<float>(grain) / scale;
    const auto top = static_cast<std::int64_t>(grain) - 1;
    for (std::size_t i = 0; i < extent; ++i) {
        const float q = (offset + static_cast<float>(i) * step) / last;
        // Bounded before the conversion to an integer, which is undefined for a float out of
        // range. Four texels of slack are enough: even with a reach of 2, a centre that far
        // outside still folds onto the edge texel below.
        const float n = std::clamp(q * s, -4.0f, static_cast<float>(grain) + 4.0f);
        const auto centre = static_cast<std::int64_t>(n);
        // Far above the few ulps the device's division and products may differ by.
        const float edge = 1.0f / 64.0f + std::fabs(n) * 0x1p-18f;
        // For n = 250.005 the edge width is about 0.0166, so the centre counts as near an edge and
        // texels 248 to 252 are marked. For n = 250.5 only 249 to 251 are.
        const bool near_edge = std::fabs(n - std::round(n)) < edge;
        const std::int64_t reach = near_edge ? 2 : 1;
        for (std::int64_t d = -reach; d <= reach; ++d) {
            // Neighbours outside the texture fold onto its first or last texel: centre 0 with a
            // reach of 1 marks texels 0 and 1.
            read[static_cast<std::size_t>(std::clamp<std::int64_t>(centre + d, 0, top))] = true;
        }
    }
    std::vector<std::int32_t> texels;
    for (std::size_t i = 0; i < grain; ++i) {
        if (read[i]) {
            texels.push_back(static_cast<std::int32_t>(i));
        }
    }
    return texels;
}

// The lists from a plan hold at least one entry, since plan keeps both the destination extent and
// the grain extent at 1 or more.
std::shared_ptr<MemoryHolder> upload_table(const void* queue,
                                           const std::vector<std::int32_t>& table) {
    return MemoryHolder::Make(queue, table.data(), table.size() * sizeof(std::int32_t));
}

// Each entry of `texels` at its place, the rest 0 (never read).
std::vector<std::int32_t> places(const std::vector<std::int32_t>& texels, std::size_t grain) {
    // The inverse of the texel list. For texels {2, 5} of a grain extent of 8, place[2] is 0 and
    // place[5] is 1, so a grain column leads back to its column in the compact field.
    std::vector<std::int32_t> place(grain, 0);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        place[static_cast<std::size_t>(texels[i])] = static_cast<std::int32_t>(i);
    }
    return place;
}

// The generator's options and timer as the arguments from `first` on, in the kernels' order.
void set_generator(CommandEncoder& encoder, const FilmGrainGenerator::Options& options, float timer,
                   int first) {
    // Takes six places: the field kernel starts at 3 and fills 3 to 8, the box weights start at 0
    // and fill 0 to 5. The color option is not among them; it goes to the kernels that mix in the
    // picture, so changing it leaves cached noise valid.
    encoder.set(options.is_clustered, first);
    encoder.set(options.cluster_size, first + 1);
    encoder.set(options.scale, first + 2);
    encoder.set(options.colored, first + 3);
    encoder.set(options.rotation, first + 4);
    encoder.set(timer, first + 5);
}

// Generates noise for just the grain texels a plan lists. Each field texel finds its place in the
// full grain texture through the cols and rows tables, so the field can be far smaller than that
// texture. There is no source, hence the null given to the base. Options, plan and field are held
// by reference and must outlive process.
class FilmGrainField : public morvanta::Kernel {
public:
    FilmGrainField(const void* queue, const FilmGrainGenerator::Options& options, float timer,
                   const FilmGrainKernel::Plan& plan, const grain::GrainField& field, bool wait,
                   const std::string& library)
        : morvanta::Kernel(queue, "kernel_film_grain_field", nullptr, field.texture, wait, library)
        , m_options(options)
        , m_timer(timer)
        , m_plan(plan)
        , m_field(field) {}

    // Empty because process binds every argument itself and does not go through the base kernel's
    // dispatch.
    void setup(CommandEncoder&) override {}
    void process() override {
        execute([&](CommandEncoder& encoder) {
            encoder.set(m_field.texture, 0);
            encoder.set(m_field.cols, 1);
            encoder.set(m_field.rows, 2);
            set_generator(encoder, m_options, m_timer, 3);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_width), 9);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_height), 10);
            // Eight texels of a row per work-item, as the one-pass generator.
            return CommandEncoder::Size{(m_field.texture->get_width() + 7) / 8,
                                        m_field.texture->get_height(), 1};
        });
    }

private:
    const FilmGrainGenerator::Options& m_options;
    float m_timer;
    const FilmGrainKernel::Plan& m_plan;
    const grain::GrainField& m_field;
};

// The field mixed by the picture into the grain texels of the field's texels, texel by texel or
// a run of eight texels of a row per work-item.
class FilmGrainMix : public morvanta::Kernel {
public:
    // `runs` selects the kernel by name here and the dispatch width in process. The two must
    // agree, or the work-items would cover the wrong number of texels.
    FilmGrainMix(const void* queue, const FilmGrainGenerator::Options& options,
                 const FilmGrainKernel::Plan& plan, const grain::GrainField& field, bool runs,
                 const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait,
                 const std::string& library)
        : morvanta::Kernel(queue, runs ? "kernel_film_grain_mix_runs" : "kernel_film_grain_mix",
                           source, destination, wait, library)
        , m_options(options)
        , m_plan(plan)
        , m_field(field)
        , m_runs(runs) {}

    void setup(CommandEncoder&) override {}
    void process() override {
        execute([&](CommandEncoder& encoder) {
            encoder.set(get_source(), 0);
            encoder.set(get_destination(), 1);
            encoder.set(m_field.texture, 2);
            encoder.set(m_field.cols, 3);
            encoder.set(m_field.rows, 4);
            encoder.set(m_options.colored, 5);
            encoder.set(m_options.color, 6);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_width), 7);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_height), 8);
            encoder.set(std::array<float, 2>{m_plan.offset_x, m_plan.offset_y}, 9);
            encoder.set(std::array<float, 2>{m_plan.step_x, m_plan.step_y}, 10);
            encoder.set(std::array<float, 2>{m_plan.last_x, m_plan.last_y}, 11);
            encoder.set(static_cast<std::uint32_t>(m_plan.whole ? 1 : 0), 12);
            // Sized by the field, not by the picture. FilmGrainKernel::process makes the
            // destination from the field's descriptor, so each field texel has its counterpart
            // there.
            CommandEncoder::Size size = CommandEncoder::Size::from_texture(m_field.texture);
            if (m_runs) {
                // Rounded up so that a partial run at the end of a row is still written: 1001
                // texels take 126 work-items.
                size.width = (size.width + 7) / 8;
            }
            return size;
        });
    }

private:
    const FilmGrainGenerator::Options& m_options;
    const FilmGrainKernel::Plan& m_plan;
    const grain::GrainField& m_field;
    bool m_runs;
};

// The kept box weights come in runs of sixteen texels of a row, kRunWords words of four bytes
// each (FILM_GRAIN_WEIGHED_RUN and FILM_GRAIN_RUN_WORDS in FilmGrain.cl), in bands of
// kWeighedRows rows.
constexpr std::size_t kWeighedRun = 16;
// Rows per work-item of the weighted form (FILM_GRAIN_WEIGHED_ROWS).
constexpr std::size_t kWeighedRows = 4;
constexpr std::size_t kRunWords = 200;

// The resampler's forms: over the mixed grain texture texel by texel (indexed) or a run of eight
// texels of a row per work-item (runs); mixing the field where it reads it (mixed), or from a
// view's kept box weights (weighted).
enum class Resampling { indexed, runs, mixed, weighted };

// Blends the grain into the softened picture with one of four kernels. Arguments 5 to 15 are
// common to all of them; 2 to 4 and those from 16 on change meaning with the form. The record and
// plan are references and Inputs carries plain pointers, so the caller's objects must stay alive
// until process returns.
class FilmGrainResampler : public morvanta::Kernel {
public:
    struct Inputs {
        // The field's texels and tables; the weighted form reads the weights alone.
        const grain::GrainField* field = nullptr;
        // The mixed grain texture (indexed, runs), or the picture to mix with.
        std::shared_ptr<TextureHolder> grain_texture;
        std::shared_ptr<TextureHolder> picture;
        // Read by the mixed and weighted forms, which do the mixing themselves; may be null for
        // the other two.
        const FilmGrainGenerator::Options* options = nullptr;
        // Read by the weighted form alone, and null for the rest.
        const grain::BoxWeights* weights = nullptr;
    };

    FilmGrainResampler(const void* queue, Resampling form, const states::Grain& record,
                       const FilmGrainKernel::Plan& plan, const Inputs& inputs,
                       const std::shared_ptr<TextureHolder>& overscan_mask,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait,
                       const std::string& library)
        : morvanta::Kernel(queue, kernel_name(form), source, destination, wait, library)
        , m_form(form)
        , m_record(record)
        , m_plan(plan)
        , m_inputs(inputs)
        , m_overscan_mask(overscan_mask) {}

    void setup(CommandEncoder& encoder) override {
        OverscanMask::mask_or_placeholder(m_overscan_mask, get_command_queue(), get_source(),
                                          "film grain");
        const std::uint32_t whole = m_plan.whole ? 1 : 0;
        // This form has no field: the weights buffer, the picture and the colored flag take places
        // 2 to 4, where the other forms have a texture and the two index tables. An argument added
        // to one kernel therefore needs its own number in each branch.
        if (m_form == Resampling::weighted) {
            encoder.set(m_inputs.weights->buffer, 2);
            encoder.set(m_inputs.picture, 3);
            encoder.set(m_inputs.options->colored, 4);
            encoder.set(m_inputs.options->color, 16);
            encoder.set(whole, 17);
        } else {
            const grain::GrainField& field = *m_inputs.field;
            if (m_form == Resampling::mixed) {
                encoder.set(field.texture, 2);
                encoder.set(m_inputs.picture, 16);
                encoder.set(m_inputs.options->colored, 17);
                encoder.set(m_inputs.options->color, 18);
                encoder.set(whole, 19);
            } else {
                encoder.set(m_inputs.grain_texture, 2);
                if (m_form == Resampling::runs) {
                    // Besides the two index tables, this form alone is given the list of the grain
                    // columns held in the field.
                    encoder.set(field.cols, 16);
                }
            }
            // The boxes are found in coordinates of the full grain texture; these tables turn a
            // grain column or row into its place in the compact field.
            encoder.set(field.column_of, 3);
            encoder.set(field.row_of, 4);
        }
        encoder.set(grain::resample_scale(m_record), 5);
        encoder.set(grain::amount_curve(m_record), 6);
        encoder.set(grain::curve(m_record.shadows), 7);
        encoder.set(grain::curve(m_record.midtones), 8);
        encoder.set(grain::curve(m_record.highlights), 9);
        encoder.set(m_overscan_mask, 10);
        encoder.set(static_cast<std::int32_t>(m_plan.grain_width), 11);
        encoder.set(static_cast<std::int32_t>(m_plan.grain_height), 12);
        encoder.set(std::array<float, 2>{m_plan.offset_x, m_plan.offset_y}, 13);
        encoder.set(std::array<float, 2>{m_plan.step_x, m_plan.step_y}, 14);
        encoder.set(std::array<float, 2>{m_plan.last_x, m_plan.last_y}, 15);
    }

    // The default covers runs and mixed, both at eight texels. The kernel chosen by kernel_name
    // must work in runs of the same length.
    std::size_t texels_per_item() const override {
        switch (m_form) {
        case Resampling::indexed:
            return 1;
        case Resampling::weighted:
            return kWeighedRun;
        default:
            return 8;
        }
    }

    using morvanta::Kernel::process;
    // A weighted work-item covers four rows as well as sixteen texels, which texels_per_item
    // cannot express, so this form sizes its own dispatch. A destination of 1920 x 1080 takes 120
    // x 270 work-items.
    void process() override {
        if (m_form != Resampling::weighted) {
            morvanta::Kernel::process();
            return;
        }
        execute([&](CommandEncoder& encoder) {
            const std::shared_ptr<TextureHolder> destination = get_destination();
            encoder.set(get_source(), 0);
            encoder.set(destination, 1);
            setup(encoder);
            return CommandEncoder::Size{
                (destination->get_width() + kWeighedRun - 1) / kWeighedRun,
                (destination->get_height() + kWeighedRows - 1) / kWeighedRows, 1};
        });
    }

private:
    // Static because the constructor calls it to name the base's kernel, before this class's
    // members exist.
    static const char* kernel_name(Resampling form) {
        switch (form) {
        case Resampling::indexed:
            return "kernel_film_grain_resampler_indexed";
        case Resampling::runs:
            return "kernel_film_grain_resampler_runs";
        case Resampling::mixed:
            return "kernel_film_grain_resampler_mixed";
        case Resampling::weighted:
            return "kernel_film_grain_resampler_weighted";
        }
        // Reached only by a value outside the enum.
        return "";
    }

    Resampling m_form;
    const states::Grain& m_record;
    const FilmGrainKernel::Plan& m_plan;
    Inputs m_inputs;
    std::shared_ptr<TextureHolder> m_overscan_mask;
};

// The box weights of a view, from the generator's texels where its boxes read them.
class FilmGrainBoxWeights : public morvanta::Kernel {
public:
    // The results go to the weights buffer. The destination is never bound and lends only its
    // size, which is why generate_field_ahead can pass the picture in its place.
    FilmGrainBoxWeights(const void* queue, const states::Grain& record,
                        const FilmGrainGenerator::Options& options, float timer,
                        const FilmGrainKernel::Plan& plan, const grain::BoxWeights& weights,
                        const std::shared_ptr<TextureHolder>& picture,
                        const std::shared_ptr<TextureHolder>& destination, bool wait,
                        const std::string& library)
        : morvanta::Kernel(queue, "kernel_film_grain_box_weights", picture, destination, wait,
                           library)
        , m_record(record)
        , m_options(options)
        , m_timer(timer)
        , m_plan(plan)
        , m_weights(weights) {}

    void setup(CommandEncoder&) override {}
    void process() override {
        execute([&](CommandEncoder& encoder) {
            const std::size_t width = get_destination()->get_width();
            const std::size_t height = get_destination()->get_height();
            // The generator's arguments come first here, at 0 to 5, since there is no source and
            // destination pair to bind ahead of them.
            set_generator(encoder, m_options, m_timer, 0);
            encoder.set(grain::resample_scale(m_record), 6);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_width), 7);
            encoder.set(static_cast<std::int32_t>(m_plan.grain_height), 8);
            encoder.set(std::array<float, 2>{m_plan.offset_x, m_plan.offset_y}, 9);
            encoder.set(std::array<float, 2>{m_plan.step_x, m_plan.step_y}, 10);
            encoder.set(std::array<float, 2>{m_plan.last_x, m_plan.last_y}, 11);
            encoder.set(get_source(), 12);
            encoder.set(static_cast<std::uint32_t>(m_plan.whole ? 1 : 0), 13);
            encoder.set(m_weights.buffer, 14);
            // Passed as numbers because the kernel has no destination image to ask for its size.
            encoder.set(static_cast<std::int32_t>(width), 15);
            encoder.set(static_cast<std::int32_t>(height), 16);
            // One row per work-item, unlike the resampler that reads these weights in bands of
            // four: 1920 x 1080 takes 120 x 1080 work-items.
            return CommandEncoder::Size{(width + kWeighedRun - 1) / kWeighedRun, height, 1};
        });
    }

private:
    const states::Grain& m_record;
    const FilmGrainGenerator::Options& m_options;
    float m_timer;
    const FilmGrainKernel::Plan& m_plan;
    const grain::BoxWeights& m_weights;
};

// The bytes of the box weights of a destination.
std::size_t box_weights_bytes(const TextureHolder& destination) {
    // Both sides round up to whole runs and bands, so the last band has room for four rows even if
    // the picture ends inside it. For 1920 x 1080 that is 120 runs x 270 bands x 4 rows x 200
    // words x 4 bytes = 103,680,000 bytes.
    const std::size_t runs = (destination.get_width() + kWeighedRun - 1) / kWeighedRun;
    const std::size_t bands = (destination.get_height() + kWeighedRows - 1) / kWeighedRows;
    return runs * bands * kWeighedRows * kRunWords * sizeof(float);
}

// What the box weights of a view follow besides the field: the geometry of its boxes and of the
// picture they sample.
std::vector<std::uint32_t> view_geometry(const FilmGrainKernel::Plan& plan, float scale,
                                         const TextureHolder& picture,
                                         const TextureHolder& destination) {
    // Floats enter as their bits, so the list holds integers throughout and the slightest change
    // in a value gives a different list. A value added to what the weights kernel reads has to be
    // added here too, or stale weights would be taken for current ones.
    return {std::bit_cast<std::uint32_t>(plan.offset_x),
            std::bit_cast<std::uint32_t>(plan.offset_y),
            std::bit_cast<std::uint32_t>(plan.step_x),
            std::bit_cast<std::uint32_t>(plan.step_y),
            std::bit_cast<std::uint32_t>(plan.last_x),
            std::bit_cast<std::uint32_t>(plan.last_y),
            std::bit_cast<std::uint32_t>(scale),
            plan.whole ? 1u : 0u,
            static_cast<std::uint32_t>(picture.get_width()),
            static_cast<std::uint32_t>(picture.get_height()),
            static_cast<std::uint32_t>(destination.get_width()),
            static_cast<std::uint32_t>(destination.get_height())};
}

// The box weights of a reduced view of the field of `key`, from the cache or generated into it.
std::shared_ptr<const grain::BoxWeights>
box_weights_of(const void* queue, const states::Grain& record,
               const FilmGrainGenerator::Options& options, const FilmGrainKernel::Plan& plan,
               const grain::FieldKey& key, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait,
               const std::string& library) {
    return grain::field_cache().box_weights(
        key, view_geometry(plan, grain::resample_scale(record), *source, *destination),
        [&]() -> std::shared_ptr<const grain::BoxWeights> {
            auto made = std::make_shared<grain::BoxWeights>();
            made->bytes = box_weights_bytes(*destination);
            made->buffer = MemoryHolder::Make(queue, nullptr, made->bytes, 8);
            // The timer is taken back from the key's bits, not drawn again, so the weights are
            // made with the very value they are filed under.
            FilmGrainBoxWeights(queue, record, options, std::bit_cast<float>(key.timer), plan,
                                *made, source, destination, wait, library)
                .process();
            return made;
        });
}

// The bytes of a field's index tables: its columns and rows, and where each grain texel lies.
std::size_t table_bytes(const FilmGrainKernel::Plan& plan) {
    // The column and row lists exist twice, in the uploaded tables and in the key, which the
    // factor 2 covers. With 1000 columns and 600 rows of a 2000 x 1200 grain texture the sum is
    // 6400 entries, or 25,600 bytes.
    return (2 * plan.cols.size() + 2 * plan.rows.size() + plan.grain_width + plan.grain_height) *
           sizeof(std::int32_t);
}

// Whether the destination's boxes hold no more texels than the field's: a reduced view, which
// reads most grain texels once at most.
bool reduced_view(const TextureHolder& destination, const FilmGrainKernel::Plan& plan) {
    // Each destination pixel reads a box of 3 x 3 = 9 grain texels. A 500 x 400 destination reads
    // 1,800,000, so a field of 1500 x 1200 texels just makes it a reduced view.
    return destination.get_width() * destination.get_height() * 9 <=
           plan.cols.size() * plan.rows.size();
}

} // namespace

// Fills in the kept record and canvas size. The overload below does the work, and also serves halo
// and generate_field_ahead, which bring their own record.
FilmGrainKernel::Plan FilmGrainKernel::plan(std::size_t width, std::size_t height,
                                            const Frame& frame, std::size_t max_width,
                                            std::size_t max_height) const {
    return plan(m_record, m_canvas_size, width, height, frame, max_width, max_height);
}

// Works out the geometry without touching the device. The shown window sets the canvas ratio and
// the softening radius; the whole frame sets the grain texture's size; then each destination pixel
// is placed in the frame, and from that the grain columns and rows it reads are listed. The same
// arguments give the same plan, which lets a field made ahead match the render's key.
FilmGrainKernel::Plan FilmGrainKernel::plan(const states::Grain& record,
                                            states::Grain::CanvasSize canvas, std::size_t width,
                                            std::size_t height, const Frame& frame,
                                            std::size_t max_width, std::size_t max_height) {
    // At least 1, since both extents are divisors below.
    const auto w = static_cast<float>(std::max<std::size_t>(width, 1));
    const auto h = static_cast<float>(std::max<std::size_t>(height, 1));
    Plan plan;
    // The ratio for the window on show: a 3000 x 2000 canvas seen whole in a 1500 x 1000 picture
    // gives 2 canvas pixels per picture pixel.
    const float k = canvas_ratio(canvas, w, h, frame.size_x, frame.size_y);
    plan.canvas_ratio = k;

    const float p = grain::amount_position(record);
    const float t = record.resolution_type == 1 ? 1.2f : 1.6f;
    // Dividing by k keeps the softening tied to the canvas: at k = 2 the radius in picture pixels
    // is half that at k = 1. The last factor rises from 0.05 at p = 0 to 1.05 at p = 1, and a
    // negative size is cut to 0.
    plan.softening_radius =
        std::max(0.0f, grain::size_position(record) * grain::resolution(record) / k) * t *
        (0.3f * p * p + 0.7f * p + 0.05f);

    // The whole frame's extent; a destination that is the whole frame keeps its own, so that it
    // renders as the one-pass form does.
    float full_w = usable(frame.full_width) ? std::round(frame.full_width) : w / frame.size_x;
    float full_h = usable(frame.full_height) ? std::round(frame.full_height) : h / frame.size_y;
    // A window side of zero divides to infinity above and ends here, as does a frame of more than
    // a million pixels a side. The destination is then taken as the frame.
    if (!usable(full_w) || !usable(full_h) || full_w > 1e6f || full_h > 1e6f) {
        full_w = w;
        full_h = h;
    }
    // The origin must be exactly 0, while the extents may differ by less than half a pixel. The
    // destination's own extents then replace the rounded ones.
    plan.whole = frame.origin_x == 0.0f && frame.origin_y == 0.0f && std::fabs(full_w - w) < 0.5f &&
                 std::fabs(full_h - h) < 0.5f;
    if (plan.whole) {
        full_w = w;
        full_h = h;
    }
    // Taken over the whole frame and not the window, so that the tiles of one frame share one
    // grain texture size and their grain meets at the borders.
    const float k_full = canvas_ratio(canvas, full_w, full_h, 1.0f, 1.0f);
    auto side = [k_full](float extent, std::size_t limit) {
        const auto scaled = static_cast<std::size_t>(extent * k_full);
        // Never 0 and never above the device's limit; a limit of 0 counts as 1, which keeps the
        // clamp's bounds in order.
        return std::clamp<std::size_t>(scaled, 1, std::max<std::size_t>(limit, 1));
    };
    plan.grain_width = side(full_w, max_width);
    plan.grain_height = side(full_h, max_height);

    // The resampler reads around trunc(q * extent / scale) for q in [0, 1], one texel either
    // side; one more covers a quotient rounded above 1 by the device.
    const float scale = grain::resample_scale(record);
    auto read = [scale](std::size_t extent) {
        const auto last = static_cast<std::size_t>(static_cast<float>(extent) / scale);
        // For 1000 grain texels at scale 2, `last` is 500 and 503 texels are counted, 0 to 502. At
        // a scale of 1 the extent itself is the bound.
        return std::min(extent, last + 3);
    };
    plan.generated_width = read(plan.grain_width);
    plan.generated_height = read(plan.grain_height);

    // read_texels divides by these, so a frame one pixel wide or high uses 1 instead of 0.
    plan.last_x = std::max(full_w - 1.0f, 1.0f);
    plan.last_y = std::max(full_h - 1.0f, 1.0f);
    if (!plan.whole) {
        // Pixel centres: the destination's spans the frame's window.
        auto place = [](float origin, float size, float full, float extent, float& offset,
                        float& step) {
            // Frame pixels per destination pixel, and the frame position of destination pixel 0. A
            // window at 0.25 of size 0.5 in a 2000 pixel frame, drawn 500 wide, gives s = 2 and o
            // = 500 + 1 - 0.5 = 500.5, midway between the two frame pixels it covers.
            const double s = static_cast<double>(size) * full / extent;
            const double o = static_cast<double>(origin) * full + 0.5 * s - 0.5;
            // A tile's pixels are the frame's: keep them on its texels exactly.
            const bool same = std::fabs(s - 1.0) < 1e-5 && std::fabs(o - std::round(o)) < 1e-3;
            step = same ? 1.0f : static_cast<float>(s);
            offset = same ? static_cast<float>(std::round(o)) : static_cast<float>(o);
        };
        place(frame.origin_x, frame.size_x, full_w, w, plan.offset_x, plan.step_x);
        place(frame.origin_y, frame.size_y, full_h, h, plan.offset_y, plan.step_y);
    }
    plan.cols = read_texels(std::max<std::size_t>(width, 1), plan.offset_x, plan.step_x,
                            plan.last_x, plan.grain_width, scale);
    plan.rows = read_texels(std::max<std::size_t>(height, 1), plan.offset_y, plan.step_y,
                            plan.last_y, plan.grain_height, scale);
    return plan;
}

// How far the softening reaches for a picture of this size, or 0 for an empty one. The size also
// serves as the texture limit, which is harmless here because the radius does not depend on the
// grain texture's size.
int FilmGrainKernel::halo(const states::Grain& record, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    const Plan p = plan(record, grain::canvas_size(record), width, height, Frame{}, width, height);
    return grain::softening_reach(p.softening_radius, record.resolution_type);
}

// Gathers what the generated noise depends on. The color option and the tonal curves are left out
// because they are applied later, in the mix or the resampler, so changing them reuses the cached
// noise. Whatever is added to set_generator has to enter here as well.
grain::FieldKey FilmGrainKernel::field_key(const void* queue,
                                           const FilmGrainGenerator::Options& options,
                                           const Plan& plan) {
    const auto timer = static_cast<float>(film_grain_random().held_draw());
    return {queue,
            options.is_clustered,
            std::bit_cast<std::uint32_t>(options.cluster_size),
            std::bit_cast<std::uint32_t>(options.scale),
            options.colored,
            std::bit_cast<std::uint32_t>(options.rotation),
            std::bit_cast<std::uint32_t>(timer),
            plan.grain_width,
            plan.grain_height,
            plan.cols,
            plan.rows};
}

// Returns the field together with its descriptor. The descriptor is filled in on a cache hit too,
// because process makes the mixed grain texture from it.
FilmGrainKernel::Field FilmGrainKernel::field_of(const void* queue,
                                                 const FilmGrainGenerator::Options& options,
                                                 const grain::FieldKey& key, const Plan& plan,
                                                 const TextureDesc& destination, bool wait,
                                                 const std::string& library) {
    Field out;
    TextureDesc& desc = out.desc;
    // Starts from the destination's descriptor; the size is then that of the texel lists, not of
    // the destination.
    desc = destination;
    desc.width = plan.cols.size();
    desc.height = plan.rows.size();
    desc.depth = 1;
    desc.type = TextureDesc::Type::texture2D;
    // Half floats hold the noise layers within a rounding of the grain texture's own.
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    desc.mem_flags = 8;
    out.field = grain::field_cache().get(key, [&]() -> std::shared_ptr<const grain::GrainField> {
        auto made = std::make_shared<grain::GrainField>();
        // Labelled on a copy, so the label stays out of the descriptor handed back to the caller.
        TextureDesc field_desc = desc;
        field_desc.label = "film grain field";
        made->texture = TextureHolder::Make(queue, field_desc);
        made->cols = upload_table(queue, plan.cols);
        made->rows = upload_table(queue, plan.rows);
        made->column_of = upload_table(queue, places(plan.cols, plan.grain_width));
        made->row_of = upload_table(queue, places(plan.rows, plan.grain_height));
        made->bytes = made->texture->get_length() + table_bytes(plan);
        FilmGrainField(queue, options, std::bit_cast<float>(key.timer), plan, *made, wait, library)
            .process();
        return made;
    });
    return out;
}

// Puts into the cache what a later process would look up, without waiting for the device. It helps
// only if the render arrives at the same key, that is with the same queue, options, held draw,
// picture size and viewport. The picture stands in for both source and destination.
void FilmGrainKernel::generate_field_ahead(const void* queue, const states::Grain& record,
                                           const std::shared_ptr<TextureHolder>& picture,
                                           const ViewPortHolder* viewport,
                                           const std::string& library) {
    if (!picture || picture->get_width() == 0 || picture->get_height() == 0) {
        return;
    }
    // The same device limit as in process; another one could change the grain texture's size, and
    // with it the key.
    const CommandEncoder::Size limit =
        Command(queue, false).get_texture_max_size(TextureDesc::Type::texture2D);
    const Plan plan = FilmGrainKernel::plan(record, grain::canvas_size(record),
                                            picture->get_width(), picture->get_height(),
                                            Frame::of(viewport), limit.width, limit.height);
    const FilmGrainGenerator::Options options = grain::generator_options(record);
    const grain::FieldKey key = field_key(queue, options, plan);
    if (reduced_view(*picture, plan)) {
        // The weights read only the picture's size, which the destination shares. Weights the
        // cache cannot keep would be made again by the render.
        if (box_weights_bytes(*picture) > grain::field_cache().max_bytes()) {
            return;
        }
        // The returned pointer is dropped; the entry left in the cache is what counts.
        box_weights_of(queue, record, options, plan, key, picture, picture, false, library);
        return;
    }
    // A field the cache cannot keep would be generated again by the render.
    const std::size_t bytes =
        plan.cols.size() * plan.rows.size() * 4 * sizeof(std::uint16_t) + table_bytes(plan);
    // A field texel is four half floats, or 8 bytes, so 3000 x 2000 texels come to 48,000,000
    // bytes before the tables.
    if (bytes > grain::field_cache().max_bytes()) {
        return;
    }
    field_of(queue, options, key, plan, picture->get_desc(), false, library);
}

// Plans, softens, obtains the noise and resamples, in that order, each step on this kernel's queue
// and with its wait flag. Without a source or a destination nothing is drawn.
void FilmGrainKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();

    const Frame frame = Frame::of(get_viewport().get());
    const CommandEncoder::Size limit = get_texture_max_size(TextureDesc::Type::texture2D);
    const Plan plan = this->plan(destination->get_width(), destination->get_height(), frame,
                                 limit.width, limit.height);

    // The resampler may not read and write one image, so the softened picture has its own
    // texture, or is the source where the softening would keep every texel (a reduced view).
    const std::shared_ptr<TextureHolder> softened = grain::soften(
        queue, source, destination, plan.softening_radius, m_record.resolution_type, wait, library);

    const FilmGrainGenerator::Options& options = m_options;
    const grain::FieldKey key = field_key(queue, options, plan);

    // Mixed where it is read when the destination's boxes hold no more texels than the mix: a
    // reduced view reads most grain texels once at most. What of that does not depend on the
    // picture is kept (the box weights), so that a change upstream reweighs the picture alone.
    const bool reduced = reduced_view(*destination, plan);
    // A reduced view in the per-sample setting skips the weights and goes on to the mixed form
    // below.
    if (reduced && !m_per_sample) {
        const std::shared_ptr<const grain::BoxWeights> weights =
            box_weights_of(queue, m_record, options, plan, key, source, destination, wait, library);
        // Two pictures go in: the softened one is what the grain is laid over, while the untouched
        // source is the one the noise is mixed with.
        FilmGrainResampler(queue, Resampling::weighted, m_record, plan,
                           {nullptr, nullptr, source, &options, weights.get()}, m_overscan_mask,
                           softened, destination, wait, library)
            .process();
        return;
    }
    const Field made = field_of(queue, options, key, plan, destination->get_desc(), wait, library);
    const std::shared_ptr<const grain::GrainField>& field = made.field;
    TextureDesc desc = made.desc;
    // Only the per-sample setting gets here with a reduced view.
    if (reduced) {
        FilmGrainResampler(queue, Resampling::mixed, m_record, plan,
                           {field.get(), nullptr, source, &options}, m_overscan_mask, softened,
                           destination, wait, library)
            .process();
    } else {
        desc.label = "film grain texture";
        // Made anew on each call, since the mix depends on the picture; only the field comes from
        // the cache.
        const std::shared_ptr<TextureHolder> grain_texture = TextureHolder::Make(queue, desc);
        FilmGrainMix(queue, options, plan, *field, !m_per_sample, source, grain_texture, wait,
                     library)
            .process();
        // The mix above has already applied the options and the picture, so both stay null in
        // these inputs.
        FilmGrainResampler(queue, m_per_sample ? Resampling::indexed : Resampling::runs, m_record,
                           plan, {field.get(), grain_texture, nullptr}, m_overscan_mask, softened,
                           destination, wait, library)
            .process();
    }
}

// From the next process on, a full view uses the texel-by-texel mix and the indexed resampler, and
// a reduced view the mixed resampler in place of the box weights.
void FilmGrainKernel::use_per_sample_forms() {
    m_per_sample = true;
}

} // namespace morvanta
