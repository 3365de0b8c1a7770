/*
 * Reduces colour fringes by working out, on a downscaled copy, where they lie and what the
 * averaged colour around them is, then correcting the full-resolution source from both. Blurred
 * highlights and an edge map feed an overlay pass that draws the path of the fringes, which is
 * dilated by one texel; the downscaled copy is then averaged in place, and the reduction kernel
 * reads path and average together. The overlay and reduction kernels are built once and fetch
 * their remaining arguments through callbacks, so they depend on working textures that exist only
 * while process runs. The static size and radius functions are shared with halo to keep its margin
 * in step with the passes.
 */
#include "film/effects/ca_reduction/ca_reduction_kernel.h"

#include "gpu/framework/channels_transform.h"
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/edges_detector.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/saturation_average.h"
#include "gpu/framework/shader_types.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta {

namespace {

// Used by the blur and by halo's estimate of its reach; a different value in either place would
// make the margin wrong.
constexpr float kHighlightAccuracy = 0.001f;
const EdgesDetector::Options kEdges{1.0f, 2.0f, 3.0f, 4.0f};

// The blur works on 2^(12.75 x - 1) of each colour, so the bright highlights dominate it.
ChannelsTransform highlight_transform() {
    // Black maps to 2^-1 = 0.5 and full white to 2^11.75, about 3444, so one white texel outweighs
    // thousands of black ones in the average. The fourth channel has its transform switched off,
    // and process blurs it with radius 0.
    ChannelsTransform transform;
    transform.trtype = MVNT_log_linear;
    transform.slope = {12.75f, 12.75f, 12.75f, 0.0f};
    transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    transform.transform = {1, 1, 1, 0};
    transform.direction = MVNT_Forward;
    transform.transform_at_split = true;
    transform.transform_at_merge = true;
    return transform;
}

// The full-resolution reduction handles a run of texels along x per work-item
// (CA_REDUCTION_TEXELS in its code).
class ReductionKernel : public Kernel {
public:
    using Kernel::Kernel;

protected:
    std::size_t texels_per_item() const override { return 16; }
};

// Every working texture is written whole before it is read, so one kept by the pool from an
// earlier run of the same size serves without faulting its pages in again.
std::shared_ptr<TextureHolder> working_texture(const void* command_queue, TextureDesc desc,
                                               CAReductionKernel::Size size, const char* label) {
    // The pixel format is left as the source's, so the working passes keep its precision.
    desc.width = size.width;
    desc.height = size.height;
    desc.depth = 1;
    desc.type = TextureDesc::Type::texture2D;
    desc.label = label;
    return TexturePool::shared().acquire(command_queue, desc);
}

} // namespace

CAReductionKernel::CAReductionKernel(const void* command_queue, const states::CAReduction& record,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, MVNT_Bilinear, wait_until_completed,
                     library_path)
    , m_record(record)
    , m_destination(destination)
    , m_overlay(std::make_shared<Kernel>(command_queue, kOverlayKernelName, source, nullptr,
                                         wait_until_completed, library_path))
    , m_reduction(std::make_shared<ReductionKernel>(command_queue, kReductionKernelName, source,
                                                    destination, wait_until_completed,
                                                    library_path)) {
    // Both callbacks look up the members when a kernel runs, not when it is built, so a record or
    // destination set later is followed. They hold a plain `this`, which is enough as the kernels
    // are members of the object.
    m_overlay->argument_callback = [this](CommandEncoder& encoder) {
        const states::CAReduction& record = m_record;
        encoder.set(m_edges, 2);
        encoder.set(m_highlights, 3);
        encoder.set(record.amount.mapped(), 4);
        // The overlay works with a quarter of the blur radius: a details radius of 8 is bound as
        // 2.
        encoder.set(details_radius(record) * 0.25f, 5);
        return CommandEncoder::Size::from_texture(m_ca_path);
    };
    m_reduction->argument_callback = [this](CommandEncoder& encoder) {
        encoder.set(m_ca_path, 2);
        encoder.set(m_reduced, 3);
        return CommandEncoder::Size::from_texture(m_destination);
    };
}

CAReductionKernel::~CAReductionKernel() = default;

void CAReductionKernel::set_state(const states::CAReduction& record) {
    m_record = record;
}

void CAReductionKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source || !m_destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a source and a destination");
    }
    const states::CAReduction& record = m_record;
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const float radius = details_radius(record);

    const TextureDesc desc = source->get_desc();
    const Size size = working_size(desc.width, desc.height, record.basic_size);
    m_reduced = working_texture(queue, desc, size, "ca reduced");
    m_highlights = working_texture(queue, desc, size, "ca highlights");
    m_edges = working_texture(queue, desc, size, "ca edges");
    m_ca_path = working_texture(queue, desc, size, "ca path");

    try {
        // The base's downscale is bound by hand, since get_destination answers the final
        // destination and not m_reduced.
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(m_reduced, 1);
            return CommandEncoder::Size::from_texture(m_reduced);
        });
        GaussianBlur(queue, m_reduced, m_highlights, {radius, radius, radius, 0.0f},
                     highlight_transform(), MVNT_ADDRESS_CLAMP, kHighlightAccuracy, wait, library)
            .process();
        EdgesDetector(queue, kEdges, m_reduced, m_edges, wait, library).process();
        // The edge map lives in its own texture: the mask may not read and write one image.
        m_overlay->process(m_reduced, m_ca_path);
        // Widens the path by one texel in place; halo counts it as the + 1 in its path. This pass
        // does not wait, whatever flag the kernel was given.
        DilateKernel(queue, m_ca_path, m_ca_path, 1, 1, false, "").process();
        // The local variable hides the function of the same name, hence the explicit `this`.
        const std::size_t average_size = this->average_size(radius);
        // Overwrites m_reduced with its average. The highlights, the edges and the overlay all
        // read the plain downscaled picture, so they have to come before this line.
        SaturationAverage(queue, m_reduced, m_reduced, average_size, 1, wait, library).process();
        // Takes the full-resolution source again; the reduced picture and the path arrive through
        // the callback.
        m_reduction->process(source, m_destination);
    } catch (...) {
        // A pass that throws must not leave the working textures held by the members until the
        // next run; the error then goes on to the caller.
        m_reduced.reset();
        m_highlights.reset();
        m_edges.reset();
        m_ca_path.reset();
        throw;
    }
    m_reduced.reset();
    m_highlights.reset();
    m_edges.reset();
    m_ca_path.reset();
}

std::shared_ptr<TextureHolder> CAReductionKernel::get_destination() const {
    return m_destination;
}

void CAReductionKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    m_destination = destination;
}

// Fits the height to basic_size and scales the width alike, without ever enlarging: 3840 x 2160
// with a basic size of 1080 gives 1920 x 1080, while a source of 800 rows keeps its size.
// Fractions are cut off, and a side that would fall below one texel becomes 1, so the result is
// never empty.
CAReductionKernel::Size CAReductionKernel::working_size(std::size_t width, std::size_t height,
                                                        float basic_size) {
    float scale = basic_size / static_cast<float>(height);
    // 0 / 0 arrives here as NaN. std::min would let it through and both sides would collapse to 1,
    // so it is taken as no scaling.
    if (std::isnan(scale)) {
        scale = 1.0f;
    }
    scale = std::min(scale, 1.0f);
    auto side = [scale](std::size_t extent) {
        const float scaled = static_cast<float>(extent) * scale;
        return scaled >= 1.0f ? static_cast<std::size_t>(scaled) : std::size_t{1};
    };
    return {side(width), side(height)};
}

// The chroma average reads the reduced picture directly, so it competes with the path for the
// larger reach and is not added to it. With a path of 20 and an average of 5 the result is 21
// working texels, or 42 pixels at half size.
int CAReductionKernel::halo(const states::CAReduction& record, std::size_t width,
                            std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    const float radius = details_radius(record);
    // In working texels: the highlights beside the edges, the dilated path, the chroma average
    // beside them, and the bilinear reads of the reduction.
    const int path =
        std::max(GaussianBlur::reach(radius, kHighlightAccuracy), EdgesDetector::reach(kEdges)) + 1;
    const int working = std::max(path, static_cast<int>(average_size(radius))) + 1;
    const Size size = working_size(width, height, record.basic_size);
    const float scale = static_cast<float>(height) / static_cast<float>(size.height);
    return static_cast<int>(std::ceil(static_cast<float>(working) * scale));
}

// Half the radius rounded up, plus one: a radius of 5 gives 3 + 1 = 4, and a radius of 0 still
// gives 1.
std::size_t CAReductionKernel::average_size(float radius) {
    return static_cast<std::size_t>(std::ceil(radius * 0.5f)) + 1;
}

// Clamps the mapped value to the larger end of its range, whichever way round the ends are
// recorded. The 0 in the list keeps the upper bound from dropping below the lower one when both
// ends are negative, which std::clamp does not allow. NaN is tested separately because clamp would
// return it unchanged.
float CAReductionKernel::details_radius(const states::CAReduction& record) {
    const float top = std::max({record.details.lo, record.details.hi, 0.0f});
    const float radius = record.details.mapped();
    return std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, top);
}

} // namespace morvanta
