/*
 * Turns a gate's reference points and the record's sliders into scales and pixel sizes. The
 * window's centre and extent feed gate_fit_scale, from which both slider mappings take their far
 * end; gate_image_desc then applies the gate scale, or just the frame height for a strip. The
 * functions keep no state. Image sizes, the reference frame and the window extent are divisors, so
 * they must be non-zero.
 */
#include "film/resources/gate_geometry.h"

#include "core/states/remap.h"

#include <cmath>

namespace morvanta {

math::float2 gate_centre(const GatePoints& p) {
    return {(p[4](0) + p[1](0)) * 0.5f / p[0](0), (p[2](1) + p[1](1)) * 0.5f / p[0](1)};
}

math::float2 gate_extent(const GatePoints& p) {
    return {p[4](0) - p[1](0), p[2](1) - p[1](1)};
}

float gate_fit_scale(const OverscanBundleDefinition& definition, const TextureDesc& target,
                     const TextureDesc& image) {
    const float tw = static_cast<float>(target.width);
    const float th = static_cast<float>(target.height);
    const float k = tw / static_cast<float>(image.width);
    const math::float2 e = gate_extent(definition.gate_points);
    const math::float2 c = gate_centre(definition.gate_points);
    // Each ratio is the growth one axis needs, and the larger one covers both. For the Super 8mm
    // window (2860 by 2154) with a 4096-wide image on a 1920x1080 target, k is 0.469, w1 is 1.43
    // and h1 is 1.07, so s1 is 1.43.
    const float w1 = tw / (k * e(0));
    const float h1 = th / (e(1) * k);
    const float s1 = h1 > w1 ? h1 : w1;
    // A centred window gives exactly 1. The same Super 8mm window has its centre at x = 0.54,
    // which gives about 1.2 and a final fit near 1.72.
    const float w2 = 1.0f + std::sqrt(std::abs(c(0) - 0.5f));
    const float h2 = 1.0f + std::sqrt(std::abs(c(1) - 0.5f));
    const float s2 = h2 > w2 ? h2 : w2;
    return s1 * s2;
}

float gate_scale(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                 const TextureDesc& target, const TextureDesc& image) {
    const float fit = gate_fit_scale(definition, target, image);
    return utils::remap(overscan.scale.value, overscan.scale.min, overscan.scale.max, 1.0f, fit,
                        false);
}

float lens_zoom_scale(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                      const TextureDesc& target, const TextureDesc& image) {
    const float fit = gate_fit_scale(definition, target, image);
    float z = 1.0f;
    // Brings z to 1 or below on either side: a fit of 1.72 gives 0.58, and a fit of 0.8 gives
    // 1.25, then 0.8. A fit that is not positive leaves z at 1, so both ends of the mapping are
    // equal.
    if (fit > 0.0f) {
        z = 1.0f / fit;
        if (z > 1.0f) {
            z = 1.0f / z;
        }
    }
    return utils::remap(overscan.lens_zoom.value, overscan.lens_zoom.min, overscan.lens_zoom.max,
                        1.0f, z, true);
}

TextureDesc gate_image_desc(const OverscanBundleDefinition& definition,
                            const states::Overscan& overscan, const TextureDesc& target,
                            const TextureDesc& image, bool perforation) {
    TextureDesc out = image;
    const float tw = static_cast<float>(target.width);
    const float th = static_cast<float>(target.height);
    const float iw = static_cast<float>(image.width);
    const float ih = static_cast<float>(image.height);
    if (perforation) {
        out.width = static_cast<std::size_t>(std::floor(th / ih * iw));
        out.height = target.height;
    } else {
        const float s = gate_scale(definition, overscan, target, image);
        // Both sides are floored separately. With s = 1.5, a 4096x2254 image on a 1920-wide target
        // becomes 2880x1584, the height being cut from 1584.84.
        out.height = static_cast<std::size_t>(std::floor(tw / iw * ih * s));
        out.width = static_cast<std::size_t>(std::floor(s * tw));
    }
    return out;
}

} // namespace morvanta
