// Chromatic-aberration reduction: the fringe mask found on a reduced copy, the chroma average
// that evens out colour fringes along one axis per pass, and the full-resolution reduction.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// The chroma average of one destination texel centred on source texel g.
static inline float4 saturation_average_at(texture2d_r source, int2 g, int size, int2 step) {
    float2 sum = (float2)(0.0f);
    for (int j = -size; j <= size; ++j) {
        sum += VEXrgb2lab(read_image(source, g + j * step).xyz).yz;
    }
    const float4 centre = read_image(source, g);
    const float3 lab = VEXrgb2lab(centre.xyz);
    const float2 ab = sum / (float)(2 * size + 1);
    return (float4)(VEXlab2rgb((float3)(lab.x, ab)), centre.w);
}

// The inputs a run keeps (2 size + MORPH_RUN of them); longer reaches take the texel-by-texel
// form.
#define SATURATION_RUN_INPUTS 32

// The reach up to which a run's inputs (2 size + MORPH_RUN) fit one 16-lane conversion.
#define SATURATION_LANE_REACH 4

// Lanes k to k + 7 of v.
#define SATURATION_LANES(v, k) shuffle((v), (uint8)(0, 1, 2, 3, 4, 5, 6, 7) + (uint8)(k))

// The run's chroma sums over windows of 2 S + 1, added in the per-texel form's order, and its
// centres' lightness and alpha.
#define SATURATION_WINDOW(S)                                                                       \
    {                                                                                              \
        float8 a = (float8)(0.0f);                                                                 \
        float8 b = (float8)(0.0f);                                                                 \
        for (int k = 0; k <= 2 * (S); ++k) {                                                       \
            a += SATURATION_LANES(lab.y, k);                                                       \
            b += SATURATION_LANES(lab.z, k);                                                       \
        }                                                                                          \
        out.x = SATURATION_LANES(lab.x, S);                                                        \
        out.y = a / (float)(2 * (S) + 1);                                                          \
        out.z = b / (float)(2 * (S) + 1);                                                          \
        alpha = SATURATION_LANES(in.w, S);                                                         \
    }

typedef struct {
    float8 x;
    float8 y;
    float8 z;
} SaturationRun;

// A full run whose inputs fit the lanes: the inputs converted to Lab in one 16-lane pass and the
// outputs back in another. False (nothing written) when a colour lies outside the lanes' range.
static inline bool saturation_average_lanes(texture2d_r source, texture2d_w destination, int2 first,
                                            int2 base, int size, int2 step) {
    Texels16 in;
#define SATURATION_INPUT_QUAD(i)                                                                   \
    (float16)(read_image(source, first + (4 * (i)) * step),                                        \
              read_image(source, first + (4 * (i) + 1) * step),                                    \
              read_image(source, first + (4 * (i) + 2) * step),                                    \
              read_image(source, first + (4 * (i) + 3) * step))
    in = texels16_from_quads(SATURATION_INPUT_QUAD(0), SATURATION_INPUT_QUAD(1),
                             SATURATION_INPUT_QUAD(2), SATURATION_INPUT_QUAD(3));
#undef SATURATION_INPUT_QUAD
    Colour16 c;
    c.x = in.x;
    c.y = in.y;
    c.z = in.z;
    if (!colour16_in_range(c)) {
        return false;
    }
    const Colour16 lab = VEXrgb2lab16(c);
    SaturationRun out;
    float8 alpha;
    switch (size) {
    case 0:
        SATURATION_WINDOW(0)
        break;
    case 1:
        SATURATION_WINDOW(1)
        break;
    case 2:
        SATURATION_WINDOW(2)
        break;
    case 3:
        SATURATION_WINDOW(3)
        break;
    default:
        SATURATION_WINDOW(4)
        break;
    }
    Colour16 back;
    back.x = (float16)(out.x, out.x);
    back.y = (float16)(out.y, out.y);
    back.z = (float16)(out.z, out.z);
    const Colour16 rgb = VEXlab2rgb16(back);
    write_image(destination, (float4)(rgb.x.s0, rgb.y.s0, rgb.z.s0, alpha.s0), base);
    write_image(destination, (float4)(rgb.x.s1, rgb.y.s1, rgb.z.s1, alpha.s1), base + step);
    write_image(destination, (float4)(rgb.x.s2, rgb.y.s2, rgb.z.s2, alpha.s2), base + 2 * step);
    write_image(destination, (float4)(rgb.x.s3, rgb.y.s3, rgb.z.s3, alpha.s3), base + 3 * step);
    write_image(destination, (float4)(rgb.x.s4, rgb.y.s4, rgb.z.s4, alpha.s4), base + 4 * step);
    write_image(destination, (float4)(rgb.x.s5, rgb.y.s5, rgb.z.s5, alpha.s5), base + 5 * step);
    write_image(destination, (float4)(rgb.x.s6, rgb.y.s6, rgb.z.s6, alpha.s6), base + 6 * step);
    write_image(destination, (float4)(rgb.x.s7, rgb.y.s7, rgb.z.s7, alpha.s7), base + 7 * step);
    return true;
}

// Replaces a and b of each texel by their mean over 2 size + 1 texels along `step`, keeping its
// lightness and alpha. Up to MORPH_RUN texels per work-item, `run` of them, as the morphology
// kernels do (gpu/framework/shaders/generic/MorphKernel.cl): each source texel of the run is
// converted to Lab once instead of once per window holding it, in one 16-lane pass up to
// SATURATION_LANE_REACH.
__kernel void kernel_saturation_average(texture2d_r source, texture2d_w destination, int size,
                                        int2 step, int run) {
    const int2 size2 = get_texture_dim(destination);
    run = clamp(run, 1, MORPH_RUN);
    int2 base;
    if (!morph_run_base(size2, step, run, &base)) {
        return;
    }
    // The texel itself at equal sizes.
    const int2 g = morph_position(base, size2, get_texture_dim(source));
    const int inputs = 2 * size + MORPH_RUN;
    if (run < MORPH_RUN || inputs > SATURATION_RUN_INPUTS) {
        for (int j = 0; j < run; ++j) {
            write_image(destination, saturation_average_at(source, g + j * step, size, step),
                        base + j * step);
        }
        return;
    }
    const int2 first = g - size * step;
    if (size <= SATURATION_LANE_REACH &&
        saturation_average_lanes(source, destination, first, base, size, step)) {
        return;
    }
    float2 ab[SATURATION_RUN_INPUTS];
    float lightness[SATURATION_RUN_INPUTS];
    float alpha[SATURATION_RUN_INPUTS];
    for (int k = 0; k < inputs; ++k) {
        const float4 v = read_image(source, first + k * step);
        const float3 lab = VEXrgb2lab(v.xyz);
        ab[k] = lab.yz;
        lightness[k] = lab.x;
        alpha[k] = v.w;
    }
    float3 averaged[MORPH_RUN];
    for (int j = 0; j < MORPH_RUN; ++j) {
        float2 sum = (float2)(0.0f);
        for (int k = 0; k <= 2 * size; ++k) {
            sum += ab[j + k];
        }
        averaged[j] = (float3)(lightness[j + size], sum / (float)(2 * size + 1));
    }
    for (int j = 0; j < MORPH_RUN; ++j) {
        write_image(destination, (float4)(VEXlab2rgb(averaged[j]), alpha[j + size]),
                    base + j * step);
    }
}

// The fringe mask on the reduced image: where an edge (`ca_path`, the edge map) lies next to a
// blurred highlight, how far the colour moves when its fringe hue is pulled towards grey.
__kernel void kernel_ca_reduction_overlay(texture2d_r source, texture2d_w destination,
                                          texture2d_r ca_path, texture2d_r ca_highlights,
                                          float ca_reduction, float ca_details) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float4 path = sampled_color(ca_path, texel.size, texel.gid);
    const float l = lum(sampled_color(ca_highlights, texel.size, texel.gid).xyz);
    const float p = path.x + path.y + path.z;

    const float t = smoothstep(0.5f, 1.0f, l);
    const float u = t * (1.0f - (t - smoothstep(0.0f, 0.2f, 1.0f - l)));
    const float m = u * smoothstep(0.2f, 1.0f, p);

    // Fringe hues lie near red and purple: the same saturation and value at hue 0, faded to grey
    // as the hue moves away.
    const float3 hsv = VEXrgb2hsv(c.xyz);
    const float k = clamp(4.0f * hsv.x, 0.0f, 1.0f);
    const float3 q = VEXhsv2rgb((float3)(0.0f, hsv.y, hsv.z));
    const float grey = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
    const float4 f = (float4)(mix(q, (float3)(grey), k), c.w);

    const float h3 = hsv.x * hsv.x * hsv.x;
    const float w =
        m * clamp(2.0f * ca_reduction * clamp(1.0f - 0.7f * h3, 0.0f, 1.0f), 0.0f, 1.0f);
    const float4 g = mix(c, f, w);
    const float3 mask = smoothstep(0.0f, 1.0f, (c.xyz - g.xyz) * ca_details * 8.0f);
    write_image(destination, (float4)(mask, c.w), texel.gid);
}

// floor() for the sampling positions (finite, far below 2^31): the built-in is a library call on
// CPU devices.
static inline float2 ca_floor(float2 v) {
    const float2 t = convert_float2(convert_int2(v));
    return select(t, t - 1.0f, t > v);
}

// sampled_color (gpu/framework/shaders/generic/PassKernel.cl) with that floor, in the same
// arithmetic so that it rounds alike.
static inline float4 ca_sampled_color(texture2d_r source, int2 size, int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 at = sampled_position(source_size, size, gid) - 0.1f;
    const float2 u = ca_floor(at);
    const float2 f = at - u;
    const int2 p = convert_int2(u);
    const float4 q11 = read_image(source, p);
    const float4 q21 = read_image(source, p + (int2)(1, 0));
    const float4 q12 = read_image(source, p + (int2)(0, 1));
    const float4 q22 = read_image(source, p + (int2)(1, 1));
    return mix(mix(q11, q21, f.x), mix(q12, q22, f.x), f.y);
}

// How strongly a texel takes the averaged chroma, from its fringe mask.
static inline float ca_mask_weight(float4 path) {
    return smoothstep(0.5f, 1.0f, 1.1f * path.x + 0.8f * path.y + 1.1f * path.z);
}

// One texel of the full-resolution reduction, the form the sixteen-texel kernel below must
// match: masked texels take the averaged chroma and keep their own lightness.
static inline float4 ca_reduction_texel(texture2d_r source, texture2d_r ca_path,
                                        texture2d_r average_text, int2 size, int2 gid) {
    const float4 c = sampled_color(source, size, gid);
    const float m = ca_mask_weight(ca_sampled_color(ca_path, size, gid));
    // Unmasked texels (most of them) keep their chroma, and the Lab round trip of a colour gives
    // it back clamped to the display range (within 1e-4, the rounding of the two matrices):
    // taken directly.
    if (!(m > 0.0f) && all(isfinite(c.xyz))) {
        return (float4)(clamp(c.xyz, 0.0f, 1.0f), c.w);
    }
    float3 lab = VEXrgb2lab(c.xyz);
    if (m > 0.0f) {
        // Only masked texels read the average.
        const float3 average_lab = VEXrgb2lab(ca_sampled_color(average_text, size, gid).xyz);
        lab.y = mix(lab.y, average_lab.y, m);
        lab.z = mix(lab.z, average_lab.z, m);
    }
    return (float4)(VEXlab2rgb(lab), c.w);
}

#define CA_REDUCTION_TEXELS 16

static inline Colour16 ca_colour16(Texels16 t) {
    Colour16 c;
    c.x = t.x;
    c.y = t.y;
    c.z = t.z;
    return c;
}

// Full resolution, sixteen texels along x per work-item in 16-lane vectors, with one Lab round
// trip for the run where any texel is masked; runs with colours (or averages) the 16-lane curves
// do not take go texel by texel.
__kernel void kernel_ca_reduction(texture2d_r source, texture2d_w destination, texture2d_r ca_path,
                                  texture2d_r average_text) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, CA_REDUCTION_TEXELS, destination);
    const Texels16Run run = texels16_run(source, destination, size, x0, y);
    Texels16 t = texels16_read(source, size, x0, y, run);
    const Texels16 path = texels16_resampled(ca_path, size, x0, y);
    const float16 m = smoothstep(0.5f, 1.0f, 1.1f * path.x + 0.8f * path.y + 1.1f * path.z);
    const int16 masked = m > 0.0f;
    const Colour16 c = ca_colour16(t);
    const bool any_masked = mvnt_any16(masked);
    const Colour16 average =
        any_masked ? ca_colour16(texels16_resampled(average_text, size, x0, y)) : c;
    if (!colour16_in_range(c) || !colour16_in_range(average)) {
        for (int j = 0; j < CA_REDUCTION_TEXELS && x0 + j < size.x; ++j) {
            const int2 gid = (int2)(x0 + j, y);
            write_image(destination, ca_reduction_texel(source, ca_path, average_text, size, gid),
                        gid);
        }
        return;
    }
    if (any_masked) {
        Colour16 lab = VEXrgb2lab16(c);
        const Colour16 average_lab = VEXrgb2lab16(average);
        lab.y = select(lab.y, mix(lab.y, average_lab.y, m), masked);
        lab.z = select(lab.z, mix(lab.z, average_lab.z, m), masked);
        const Colour16 rgb = VEXlab2rgb16(lab);
        t.x = select(clamp(t.x, 0.0f, 1.0f), rgb.x, masked);
        t.y = select(clamp(t.y, 0.0f, 1.0f), rgb.y, masked);
        t.z = select(clamp(t.z, 0.0f, 1.0f), rgb.z, masked);
    } else {
        t.x = clamp(t.x, 0.0f, 1.0f);
        t.y = clamp(t.y, 0.0f, 1.0f);
        t.z = clamp(t.z, 0.0f, 1.0f);
    }
    texels16_write(destination, t, size, x0, y, run);
}
