/*
 * Turns a grain record into the numbers the grain passes run on, and softens the picture the grain
 * follows. The small functions each read one setting and hold it to a range, and
 * generator_options() gathers several of them into the generator's options. softening_reach(),
 * softening_keeps_the_picture() and soften() share one choice: resolution type 0 means
 * OpticalResolution, any other type FastBlur. A change to that choice has to be made in all three,
 * or the reach will no longer describe the blur that runs.
 */
#include "film/effects/grain/grain_derivations.h"

#include "gpu/framework/channels_transform.h"
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/optical_resolution.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/shader_types.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/bounded_value.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace morvanta::grain {

namespace {

// The fraction of the way from min to max, shifted up by min, so the result starts at min and not
// at 0: value 1.5 in 1 to 3 gives 0.25 + 1 = 1.25. Nothing is clamped here.
float position_of(float value, float min, float max) {
    const float span = max - min;
    // An empty range would divide by zero.
    if (span == 0.0f) {
        return min;
    }
    return (value - min) / span + min;
}

} // namespace

float position(const states::MappedValue& value) {
    return position_of(value.value, value.min, value.max);
}

float curve(const states::Cut& cut) {
    return cut.grain_response();
}

float size_position(const states::Grain& grain) {
    return bounded(position(grain.scale), 1.0f, 2.0f, 1.0f);
}

float resample_scale(const states::Grain& grain) {
    return bounded(grain.scale.mapped(), 1.0f, 2.5f, 1.0f);
}

float resolution(const states::Grain& grain) {
    return bounded(grain.resolution_factor.mapped(), 0.1f, 16.0f, 4.075f);
}

float amount_position(const states::Grain& grain) {
    return bounded(grain.amount.normalized(), 0.0f, 1.0f, 0.2f);
}

float amount_curve(const states::Grain& grain) {
    const float p = amount_position(grain);
    // Rises from 0.2 at p = 0 to 1 at p = 1, so the lowest amount still gives a curve above zero;
    // p = 0.2 gives 0.136 + 0.0048 + 0.2 = 0.3408.
    return 0.68f * p + 0.12f * p * p + 0.2f;
}

float cluster_size(const states::Grain& grain) {
    return bounded(grain.cluster_size, 0.1f, 16.0f, 1.6f);
}

states::Grain::CanvasSize canvas_size(const states::Grain& grain) {
    return {bounded(grain.canvas_size.width, 256.0f, 8192.0f, 5200.0f),
            bounded(grain.canvas_size.height, 256.0f, 8192.0f, 3100.0f)};
}

FilmGrainGenerator::Options generator_options(const states::Grain& grain) {
    FilmGrainGenerator::Options options;
    options.is_clustered = 1;
    options.cluster_size = cluster_size(grain);
    // The raw setting, where resample_scale() takes the mapped one: the two ranges are not
    // interchangeable.
    options.scale = bounded(grain.scale.value, 0.5f, 1.4f, 1.0f);
    options.colored = 1;
    // Uncoloured grain keeps the colored flag at 1 and differs only in this value.
    options.color = grain.is_colored ? grain.color.normalized() : 1.0f;
    options.rotation = grain.rotation;
    options.eight_bit = false;
    return options;
}

int softening_reach(float r, int resolution_type) {
    // The negated comparison also catches NaN, which r < 0 would let through.
    if (!(r >= 0.0f) || !std::isfinite(r)) {
        return 0;
    }
    if (resolution_type == 0) {
        // The taps lie evenly about a centre one: 7 taps reach 3 pixels either side.
        return static_cast<int>(OpticalResolution::taps(r).size() / 2);
    }
    return FastBlur::reach(r);
}

bool softening_keeps_the_picture(float r, int resolution_type) {
    if (resolution_type != 0 || !(r >= 0.0f)) {
        return false;
    }
    // A width below about two thirds of a texel leaves the centre tap alone, at 1: the two
    // passes would copy every texel as it is.
    const std::vector<float> taps = OpticalResolution::taps(r);
    // True when one tap is exactly 1 and the others exactly 0, as in 0, 1, 0: two zeros plus one
    // make the three taps.
    return std::ranges::count(taps, 0.0f) + 1 == static_cast<std::ptrdiff_t>(taps.size()) &&
           std::ranges::find(taps, 1.0f) != taps.end();
}

// The result may be the source itself, so a caller must not write into it.
std::shared_ptr<TextureHolder> soften(const void* command_queue,
                                      const std::shared_ptr<TextureHolder>& source,
                                      const std::shared_ptr<TextureHolder>& like, float r,
                                      int resolution_type, bool wait_until_completed,
                                      const std::string& library_path) {
    // Only a picture of the destination's own shape is read as the softening would have left it.
    if (source != like && source->get_desc().type == TextureDesc::Type::texture2D &&
        source->get_width() == like->get_width() && source->get_height() == like->get_height() &&
        softening_keeps_the_picture(r, resolution_type)) {
        return source;
    }
    TextureDesc desc = like->get_desc();
    desc.label = "grain softened";
    // Pooled: a frame of a size seen before touches no fresh pages.
    const std::shared_ptr<TextureHolder> softened =
        TexturePool::shared().acquire(command_queue, desc);
    // A negative or NaN radius means no softening, but the acquired texture must still be filled,
    // so the picture is passed through.
    if (!(r >= 0.0f)) {
        PassKernel(command_queue, source, softened, wait_until_completed, library_path).process();
    } else if (resolution_type == 0) {
        OpticalResolution(command_queue, source, softened, DeresolutionOptions{{r, r, r, 0.0f}},
                          ChannelsTransform{}, MVNT_ADDRESS_CLAMP, wait_until_completed,
                          library_path)
            .process();
    } else {
        FastBlur(command_queue, source, softened, r, wait_until_completed, library_path).process();
    }
    return softened;
}

} // namespace morvanta::grain
