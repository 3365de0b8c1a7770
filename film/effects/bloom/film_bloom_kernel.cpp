/*
 * Draws a bloom by shrinking the source to a working size, finding edges, extracting the emitted
 * light, blurring it widely and blending the result over the full-resolution picture. The base
 * resample kernel does only the first step, so its destination is pointed at a working texture
 * during a run while the final destination is kept apart. Static functions turn the record into
 * pass options, and halo uses the same ones as process, so the margin it reports follows the radii
 * in use. Working textures are held in members because the blend's callback reads them, and they
 * are dropped when the run ends.
 */
#include "film/effects/bloom/film_bloom_kernel.h"

#include "gpu/framework/edges_detector.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/bounded_value.h"
#include "gpu/kernels/glow_plane.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace {

// Radii read straight from the document (not sliders) are held here.
constexpr float kMaxDocumentRadius = 64.0f;

// The full-resolution glow blend takes a run of texels along x per work-item: sixteen in its run
// form, eight (MVNT_RUN) in the form it is tested against.
class GlowBlender : public Kernel {
public:
    // Built without textures; blend_glow hands both over when it calls process.
    GlowBlender(const void* command_queue, bool texelwise, bool wait_until_completed,
                const std::string& library_path)
        : Kernel(command_queue,
                 texelwise ? FilmBloomKernel::kGlowBlenderName : FilmBloomKernel::kGlowBlendRuns,
                 nullptr, nullptr, wait_until_completed, library_path)
        , m_texels(texelwise ? 8 : 16) {}

protected:
    std::size_t texels_per_item() const override { return m_texels; }

private:
    std::size_t m_texels;
};

// Starts from the source's descriptor and replaces the size, format and label, with depth and type
// fixed to a flat 2D image. Fields not assigned here carry over from the source.
std::shared_ptr<TextureHolder> working_texture(const void* queue, TextureDesc desc,
                                               FilmBloomKernel::Size size,
                                               TextureDesc::PixelFormat format, const char* label) {
    desc.width = size.width;
    desc.height = size.height;
    desc.depth = 1;
    desc.type = TextureDesc::Type::texture2D;
    desc.pixel_format = format;
    desc.mem_flags = 8;
    desc.label = label;
    return TexturePool::shared().acquire(queue, desc);
}

} // namespace

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const states::Bloom& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, MVNT_BoxAverage, false, "")
    , m_wait(wait_until_completed)
    , m_library(library_path) {
    set_state(record);
}

FilmBloomKernel::~FilmBloomKernel() = default;

// The callback captures `blender` by reference: a copied shared pointer would make the kernel own
// itself and never be freed. The reference is good only while this function runs, which suffices
// because the kernel is created and processed here.
void FilmBloomKernel::blend_glow() {
    const auto blender =
        std::make_shared<GlowBlender>(get_command_queue(), m_texelwise, m_wait, m_library);
    blender->argument_callback = [this, &blender](CommandEncoder& encoder) {
        const states::Bloom& bloom = m_record;
        OverscanMask::mask_or_placeholder(m_overscan_mask, get_command_queue(), get_source(),
                                          "bloom");
        encoder.set(get_source(), 2);
        encoder.set(m_emitter, 3);
        // Selects what the blend draws over: 2 for a set base, 1 for the mask view, 0 for the
        // plain source. The base is tested first, so it wins when the mask view is on as well.
        encoder.set(static_cast<std::uint32_t>(m_base ? 2 : bloom.mask_view.mode ? 1 : 0), 4);
        encoder.set(bounded_mapped(bloom.lights_mask_level), 5);
        encoder.set(bounded_mapped(bloom.impact), 6);
        encoder.set(bounded_mapped(bloom.saturation), 7);
        encoder.set(m_overscan_mask, 8);
        encoder.set(m_base ? m_base
                           : OverscanMask::mask_or_placeholder(m_no_base, get_command_queue(),
                                                               get_source(), "bloom base"),
                    9);
        // Only the run kernel has argument 10, which says that the glow is a reduced plane still
        // to be expanded while sampling. The texelwise form reads m_blurred in every case.
        if (!m_texelwise) {
            encoder.set(static_cast<std::uint32_t>(m_glow != m_blurred ? 1 : 0), 10);
        }
        return CommandEncoder::Size::from_texture(blender->get_destination());
    };
    blender->process(m_glow, m_final_destination);
}

void FilmBloomKernel::set_state(const states::Bloom& record) {
    m_record = record;
}

void FilmBloomKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscan_mask = mask;
}

void FilmBloomKernel::set_base(const std::shared_ptr<TextureHolder>& base) {
    m_base = base;
}

// Answers the final destination even in the middle of a run, when the base's own destination is
// the downscaled copy.
std::shared_ptr<TextureHolder> FilmBloomKernel::get_destination() const {
    return m_final_destination;
}

// Leaves the base's destination alone, as process sets and clears that one through
// Kernel::set_destination.
void FilmBloomKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    m_final_destination = destination;
}

FilmBloomKernel::Size FilmBloomKernel::working_size(std::size_t width, std::size_t height) const {
    return working_size(m_record, get_viewport().get(), width, height);
}

// The bounds on basic_size are repeated in process where it asks glow_plane for of_frame. Keep the
// two alike, or the radii will be scaled for a different plane from the one the textures are sized
// by.
FilmBloomKernel::Size FilmBloomKernel::working_size(const states::Bloom& record,
                                                    const ViewPortHolder* viewport,
                                                    std::size_t width, std::size_t height) {
    const GlowPlane plane =
        glow_plane(bounded(record.basic_size, 16.0f, 16384.0f, 1080.0f), viewport, width, height);
    return {plane.width, plane.height};
}

// Maps the upper threshold's place in its range to 1.0 down to 0.5, so a higher setting lets more
// of the picture glow. With a range of 0 to 1 and a value of 0.8 it gives 0.5 + 0.5 x 0.2 = 0.6.
// An empty range counts as position 0, which avoids a division by zero and gives a threshold of 1.
FilmBloomEmitterKernel::Options FilmBloomKernel::emitter_options(const states::Bloom& bloom) {
    const states::Bloom::Thresholds& t = bloom.bloom.thresholds;
    const float span = t.max - t.min;
    const float position = span != 0.0f ? (t.upper_value - t.min) / span : 0.0f;
    const float diffusion = bounded_mapped(bloom.bloom.diffusion_amount);
    FilmBloomEmitterKernel::Options options;
    options.upper_threshold = 0.5f + 0.5f * (1.0f - bounded(position, 0.0f, 1.0f, 0.8f));
    options.glow_radius = diffusion * 12.0f;
    options.brightness = bounded_mapped(bloom.bloom.brightness_amplify);
    // Scales with the diffusion like the glow radius: an edge radius of 32 at a diffusion of 0.7
    // gives 32 x 0.7 x 12 = 268.8 working texels, beside a glow radius of 8.4.
    options.inverse_mask_radius =
        bounded(bloom.bloom.inverse_mask.edge_radius, 0.0f, kMaxDocumentRadius, 32.0f) * diffusion *
        12.0f;
    options.falloff = bounded_mapped(bloom.falloff);
    return options;
}

// Filled by position, so the order must match the fields of EdgesDetector::Options. The details
// and the radius are bounded; the edge width and strength pass as recorded.
EdgesDetector::Options FilmBloomKernel::edges_options(const states::Bloom& bloom) {
    return {bounded_mapped(bloom.edges_mask.details_radius), edge_radius(bloom),
            bloom.edges_mask.edge_width, bloom.edges_mask.edge_strength};
}

// Three times the emitter's glow radius for the same diffusion: 25.2 against 8.4 at 0.7.
float FilmBloomKernel::diffusion_radius(const states::Bloom& bloom) {
    return bounded_mapped(bloom.bloom.diffusion_amount) * 36.0f;
}

float FilmBloomKernel::edge_radius(const states::Bloom& bloom) {
    return bounded(bloom.edges_mask.edge_radius, 0.0f, kMaxDocumentRadius, 5.0f);
}

// Passes that read side by side count by the larger reach, passes that follow one another by the
// sum. If the edges reach 20 texels, the emitter 300 and the wide blur 40, that makes 300 + 40 + 1
// = 341 working texels, or 682 pixels when 2160 rows are worked at 1080. An empty frame returns 0
// before the sizes are divided.
int FilmBloomKernel::halo(const states::Bloom& record, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    const FilmBloomEmitterKernel::Options emitter = emitter_options(record);
    // In working texels: the edge mask beside the emitter (its glow and its inverse mask side
    // by side), the wide blur after both and the bilinear read back.
    const int edges = EdgesDetector::reach(edges_options(record));
    const int emitted = std::max(FastBlur::reach(emitter.glow_radius),
                                 FastBlur::reach(emitter.inverse_mask_radius));
    const int working = std::max(edges, emitted) + FastBlur::reach(diffusion_radius(record)) + 1;
    // No viewport is passed, because the answer is for a whole frame.
    const Size size = working_size(record, nullptr, width, height);
    const float scale = static_cast<float>(height) / static_cast<float>(size.height);
    // Rounded up so that a fractional pixel of reach is still covered.
    return static_cast<int>(std::ceil(static_cast<float>(working) * scale));
}

void FilmBloomKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source || !m_final_destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source and a destination");
    }
    const states::Bloom& bloom = m_record;
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const TextureDesc desc = source->get_desc();
    const Size size = working_size(desc.width, desc.height);
    // The radii are set in the frame's working texels: a view shown smaller draws them as far
    // across the frame as the written file does.
    const float of_frame = glow_plane(bounded(bloom.basic_size, 16.0f, 16384.0f, 1080.0f),
                                      get_viewport().get(), desc.width, desc.height)
                               .of_frame;
    constexpr auto half = TextureDesc::PixelFormat::rgba16float;
    m_resampled = working_texture(queue, desc, size, desc.pixel_format, "bloom resampled");
    m_blurred = working_texture(queue, desc, size, half, "bloom blurred");
    m_edges = working_texture(queue, desc, size, desc.pixel_format, "bloom edges");
    m_emitter = working_texture(queue, desc, size, half, "bloom emitter");
    // Qualified to bypass the override, which would replace the final destination with this
    // working texture.
    Kernel::set_destination(m_resampled);

    // get_destination answers the final destination, so the base's pass is bound here.
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(m_resampled, 1);
        return CommandEncoder::Size::from_texture(m_resampled);
    });
    EdgesDetector::Options edged = edges_options(bloom);
    // The first smoothing, (1 - detail) x 15 + 1 working texels, shrinks with the others.
    if (of_frame < 1.0f) {
        // Turns the detail into its smoothing width, scales that and solves back for the detail.
        // At a detail of 0.8 the width is 0.2 x 15 + 1 = 4; half the frame makes it 2, and the
        // detail becomes 1 - 1/15, about 0.933.
        edged.detail = 1.0f - (((1.0f - edged.detail) * 15.0f + 1.0f) * of_frame - 1.0f) / 15.0f;
    }
    edged.smoothing *= of_frame;
    edged.radius *= of_frame;
    EdgesDetector edges(queue, edged, m_resampled, m_edges, wait, library);
    // The run forms read the planes that the resamples into full working textures would be
    // made from, in their place, where those textures would hold them unrounded (the edges,
    // the emitter's inverse mask) or at the destination's size (the glow, rounded as held).
    const bool unrounded = desc.pixel_format == TextureDesc::PixelFormat::rgba32float;
    // The texelwise form stays on fully resampled edges, so it can serve as the reference for this
    // shortcut. The source's format decides because m_edges and m_resampled share it, and the
    // emitter takes its inverse mask's format from m_resampled.
    const bool unresampled_edges = !m_texelwise && unrounded;
    std::shared_ptr<TextureHolder> edge_plane = m_edges;
    if (m_texelwise) {
        edges.use_texelwise();
    }
    if (unresampled_edges) {
        // The plane returned here replaces m_edges for the emitter, which has to be told so by the
        // flag given to set_edges.
        edge_plane = edges.process_unresampled();
    } else {
        edges.process();
    }
    // The emitter's source is read whole before its weighted copy is written over it.
    FilmBloomEmitterKernel::Options emitted = emitter_options(bloom);
    // Scaled here and not in emitter_options, which halo also calls for the whole frame.
    emitted.glow_radius *= of_frame;
    emitted.inverse_mask_radius *= of_frame;
    FilmBloomEmitterKernel emitter(queue, emitted, m_resampled, m_emitter, wait, library);
    // m_resampled is both the emitter's source and the target of its weighted copy. After
    // emitter.process it holds the edge-weighted light and no longer the picture, so whatever
    // needs the downscaled picture, such as the edge detector, must run earlier.
    emitter.set_edges(edge_plane, m_resampled, unresampled_edges);
    if (m_texelwise) {
        emitter.use_texelwise();
    }
    emitter.process();
    // Blurs the weighted light now in m_resampled. The unweighted emitter stays in m_emitter,
    // which the blend binds separately.
    FastBlur diffusion(queue, m_resampled, m_blurred, diffusion_radius(bloom) * of_frame, wait,
                       library);
    // With a destination of another size the glow is expanded in full into m_blurred, and the
    // blend samples that.
    if (!m_texelwise && size.width == m_final_destination->get_width() &&
        size.height == m_final_destination->get_height()) {
        m_glow = diffusion.process_unexpanded(m_resampled, m_blurred);
    } else {
        diffusion.process();
        m_glow = m_blurred;
    }
    blend_glow();

    // The members keep no working texture between runs, and m_glow may be a second reference to
    // m_blurred.
    m_glow.reset();
    m_resampled.reset();
    m_blurred.reset();
    m_edges.reset();
    m_emitter.reset();
    // The base still refers to the downscaled copy and would keep it alive after the reset above.
    Kernel::set_destination(nullptr);
}

} // namespace morvanta
