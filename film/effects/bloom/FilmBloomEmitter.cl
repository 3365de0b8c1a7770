// The light a bloom glows from: what lies above the threshold, the rest dimmed by the falloff,
// blurred, amplified and weakened inside wide bright areas by the inverse mask.

// 1 at or above the threshold, 1 - falloff below it.
static inline float4 glow_upper_threshold(float4 c, float upper, float falloff) {
    const float above = step(upper, lum(c.xyz));
    const float low = clamp(4.0f * above, 0.0f, 1.0f);
    const float factor = low + (1.0f - low) * (1.0f - falloff);
    return (float4)(c.xyz * factor, c.w);
}

// The value a texel of a half-float texture holds (`half_texels` set), else the value.
static inline float4 glow_as_held(float4 c, uint half_texels) {
    return half_texels != 0 ? half_rounded(c) : c;
}

// The threshold into the destination and, for the inverse mask, its complement as the
// destination holds it.
__kernel void kernel_glowUpperThresholdInverse(texture2d_r source, texture2d_w destination,
                                               float upper, float falloff, texture2d_w inverse,
                                               uint half_texels) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 c =
        glow_upper_threshold(sampled_color(source, texel.size, texel.gid), upper, falloff);
    write_image(destination, c, texel.gid);
    const float4 held = glow_as_held(c, half_texels);
    write_image(inverse, (float4)(1.0f - held.xyz, held.w), texel.gid);
}

// The blurred emitter amplified by 2^level and weakened by the inverse mask. The amplified
// texel is rounded as the destination holds texels, which keeps the pictures made when it was
// a texture of its own.
__kernel void kernel_glowBrightnessInverse(texture2d_r blured, texture2d_w destination, float level,
                                           texture2d_r inverse, uint half_texels) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    const float4 bright = glow_as_held((float4)(c.xyz * powf(2.0f, level), c.w), half_texels);
    const float4 i = sampled_color(inverse, texel.size, texel.gid);
    const float opacity = lum(clamp(i.xyz, 0.0f, 1.0f));
    write_image(destination, (float4)(bright.xyz * opacity, bright.w), texel.gid);
}

// The run forms: sixteen texels per work-item (the host dispatches a sixteenth of the width), read
// and written four at a time (texel k of a quad in components 4k .. 4k + 3), each luma lum()'s
// own, so that they give the texel-by-texel kernels' pictures.
#define GLOW_RUN 16

__kernel void kernel_glow_threshold_runs(texture2d_r source, texture2d_w destination, float upper,
                                         float falloff, texture2d_w inverse, uint half_texels) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, GLOW_RUN, destination);
    for (int k = 0; k < GLOW_RUN && x0 + k < size.x; k += 4) {
        const int2 at = (int2)(x0 + k, y);
        const float16 c = glow_read4(source, size, at.x, at.y);
        const float4 lumas = (float4)(lum(c.s012), lum(c.s456), lum(c.s89a), lum(c.scde));
        const float4 low = clamp(4.0f * step((float4)(upper), lumas), 0.0f, 1.0f);
        const float16 out = glow_scaled4(c, low + (1.0f - low) * (1.0f - falloff));
        write_texels4(destination, out, at);
        const float16 held = glow_as_held4(out, half_texels);
        write_texels4(inverse,
                      (float16)(1.0f - held.s012, held.s3, 1.0f - held.s456, held.s7,
                                1.0f - held.s89a, held.sb, 1.0f - held.scde, held.sf),
                      at);
    }
}

// Quad q of a run of texture t read at a destination of `size`: sampled as kernel_bilinear samples
// (`run`'s taps) where `filtered`, else the texels themselves.
static inline __attribute__((always_inline)) float16
glow_brightness_read(texture2d_r t, int2 size, int x0, int y, int q, const BilinearRun* run,
                     bool filtered, int format) {
    if (filtered) {
        return bilinear_run_quad(t, run, q, format);
    }
    return glow_read4(t, size, x0 + 4 * q, y);
}

// One quad (texels 4q .. 4q + 3 of the run) of kernel_glow_brightness_runs.
static inline __attribute__((always_inline)) void
glow_brightness_quad(texture2d_r blured, texture2d_w destination, int2 size, int x0, int y, int q,
                     float gain, texture2d_r inverse, const BilinearRun* inverse_run,
                     bool inverse_filtered, int inverse_format, uint half_texels, bool edged,
                     texture2d_r edges, const BilinearRun* edges_run, bool edges_filtered,
                     int edges_format, texture2d_w masked) {
    const int2 at = (int2)(x0 + 4 * q, y);
    const float16 bright = glow_as_held4(
        glow_scaled4(glow_read4(blured, size, at.x, at.y), (float4)(gain)), half_texels);
    const float16 i = clamp(glow_brightness_read(inverse, size, x0, y, q, inverse_run,
                                                 inverse_filtered, inverse_format),
                            0.0f, 1.0f);
    const float4 opacity = (float4)(lum(i.s012), lum(i.s456), lum(i.s89a), lum(i.scde));
    const float16 out = glow_scaled4(bright, opacity);
    write_texels4(destination, out, at);
    if (edged) {
        const float16 m =
            glow_brightness_read(edges, size, x0, y, q, edges_run, edges_filtered, edges_format);
        write_texels4(masked, glow_scaled4(glow_as_held4(out, half_texels), fmax(m.s048c, m.s159d)),
                      at);
    }
}

// The run's quads by constant index, so that each takes its lanes of the taps directly.
static inline __attribute__((always_inline)) void
glow_brightness_run(texture2d_r blured, texture2d_w destination, int2 size, int x0, int y,
                    float gain, texture2d_r inverse, bool inverse_filtered, int inverse_format,
                    uint half_texels, bool edged, texture2d_r edges, bool edges_filtered,
                    int edges_format, texture2d_w masked) {
    const BilinearRun inverse_run = bilinear_run_taps(inverse, size, x0, y, inverse_format);
    const BilinearRun edges_run = bilinear_run_taps(edges, size, x0, y, edges_format);
#define GLOW_BRIGHTNESS_QUAD(q)                                                                    \
    if (x0 + 4 * q < size.x) {                                                                     \
        glow_brightness_quad(blured, destination, size, x0, y, q, gain, inverse, &inverse_run,     \
                             inverse_filtered, inverse_format, half_texels, edged, edges,          \
                             &edges_run, edges_filtered, edges_format, masked);                    \
    }
    GLOW_BRIGHTNESS_QUAD(0)
    GLOW_BRIGHTNESS_QUAD(1)
    GLOW_BRIGHTNESS_QUAD(2)
    GLOW_BRIGHTNESS_QUAD(3)
#undef GLOW_BRIGHTNESS_QUAD
}

// kernel_glowBrightnessInverse, and with an edge mask (more than a 1 x 1 placeholder) also the
// emitter weighted by it into `masked`, as kernel_glowMaskBlender draws it from the destination.
// A smaller inverse mask is sampled bilinearly; `edges_bilinear`: so are the edges at any size,
// the plane read in place of their resampled copy.
__kernel void kernel_glow_brightness_runs(texture2d_r blured, texture2d_w destination, float level,
                                          texture2d_r inverse, uint half_texels, texture2d_r edges,
                                          texture2d_w masked, uint edges_bilinear) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, GLOW_RUN, destination);
    const float gain = powf(2.0f, level);
    const int2 edges_size = get_texture_dim(edges);
    const bool edged = edges_size.x > 1 || edges_size.y > 1;
    const int2 inverse_size = get_texture_dim(inverse);
    const bool inverse_filtered = inverse_size.x != size.x || inverse_size.y != size.y;
    const bool edges_filtered =
        edges_bilinear != 0 || edges_size.x != size.x || edges_size.y != size.y;
    const int inverse_format = get_texture_format(inverse);
    const int edges_format = get_texture_format(edges);
    // The working planes' format gets a copy of its own, its reads compiled for it.
    if (inverse_format == MVNT_TEXTURE_RGBA16F && edges_format == MVNT_TEXTURE_RGBA16F) {
        glow_brightness_run(blured, destination, size, x0, y, gain, inverse, inverse_filtered,
                            MVNT_TEXTURE_RGBA16F, half_texels, edged, edges, edges_filtered,
                            MVNT_TEXTURE_RGBA16F, masked);
    } else {
        glow_brightness_run(blured, destination, size, x0, y, gain, inverse, inverse_filtered,
                            inverse_format, half_texels, edged, edges, edges_filtered, edges_format,
                            masked);
    }
}
