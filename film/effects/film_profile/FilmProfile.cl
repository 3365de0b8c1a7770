// Film profile: the colour looked up in the stock's under-, normally and over-exposed 3D LUTs,
// the push or pull mixed in by a Gaussian of the stops, with optional paper compensation and the
// stock's own highlight compression around the lookup.

static inline float3 film_profile_paper_compensation(float3 r) {
    return 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
}

static inline float3 film_profile_post_compression(float3 v) {
    return -0.4416f * v * v * v + 0.9426f * v * v + 0.4978f * v - 0.0003523f;
}

// Where the LUTs are read for an input colour.
static inline float3 film_profile_lookup_at(float3 input, uint compression_enabled,
                                            float compression_impact) {
    return compression_enabled ? mix(input, 0.9f * input + 0.1f, compression_impact) : input;
}

// The output for an input colour and its reads in the normal LUT and the push or pull's.
static inline float3 film_profile_output(float3 input, float3 n, float3 side, float opacity,
                                         float mixing_opacity, uint compression_enabled,
                                         float compression_impact, uint compensate_paper) {
    float3 result = mix(n, side, 1.0f - mixing_opacity);
    if (compensate_paper) {
        result = film_profile_paper_compensation(result);
    }
    float3 output = mix(input, result, opacity);
    if (compensate_paper) {
        output = clamp(output, 0.0f, 1.0f);
    }
    if (compression_enabled) {
        output = mix(output, film_profile_post_compression(output), compression_impact);
    }
    return output;
}

// The per-texel form the kernel's runs are held to.
static inline float4 film_profile_texel(texture2d_r inTexture, int2 size, int2 gid,
                                        texture3d_r under, texture3d_r normal, texture3d_r over,
                                        float opacity, float iso_index, float mixing_opacity,
                                        uint compression_enabled, float compression_impact,
                                        uint compensate_paper) {
    const float4 c = sampled_color(inTexture, size, gid);
    const float3 rgb = film_profile_lookup_at(c.xyz, compression_enabled, compression_impact);
    // Only the side of the push or pull is mixed in: the other LUT is not read.
    const float3 n = read_image(normal, rgb).xyz;
    const float3 side = iso_index <= 0.0f ? read_image(under, rgb).xyz : read_image(over, rgb).xyz;
    return (float4)(film_profile_output(c.xyz, n, side, opacity, mixing_opacity,
                                        compression_enabled, compression_impact, compensate_paper),
                    c.w);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), each
// channel of the sixteen in one vector. At no push or pull (weight 1 of the normal LUT) the other
// LUT would be mixed in with weight 0 and is not read.
#define FILM_PROFILE_TEXELS 16

// film_profile_output on one channel of sixteen texels.
static inline float16 film_profile_output16(float16 input, float16 n, float16 side, bool mixed,
                                            float opacity, float mixing_opacity,
                                            uint compression_enabled, float compression_impact,
                                            uint compensate_paper) {
    float16 result = mixed ? mix(n, side, 1.0f - mixing_opacity) : n;
    if (compensate_paper) {
        result = 1.004f * result * result * result - 1.52f * result * result + 1.506f * result -
                 0.0004737f;
    }
    float16 output = mix(input, result, opacity);
    if (compensate_paper) {
        output = clamp(output, 0.0f, 1.0f);
    }
    if (compression_enabled) {
        const float16 v = output;
        output = mix(output, -0.4416f * v * v * v + 0.9426f * v * v + 0.4978f * v - 0.0003523f,
                     compression_impact);
    }
    return output;
}

// Flattened: the run helpers return structures, which the device would otherwise keep in memory
// for every work-item of a group.
__kernel __attribute__((flatten)) void
kernel_morvanta_film_profile(texture2d_r inTexture, texture2d_w outTexture, texture3d_r under,
                             texture3d_r normal, texture3d_r over, float opacity, float iso_index,
                             float mixing_opacity, uint compression_enabled,
                             float compression_impact, uint compensate_paper) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, FILM_PROFILE_TEXELS, outTexture);
    // Past the right edge the last texel is repeated and not written.
    Texels16 c = texels16_resampled(inTexture, size, x0, y);
    Texels16 at = c;
    if (compression_enabled) {
        at.x = mix(c.x, 0.9f * c.x + 0.1f, compression_impact);
        at.y = mix(c.y, 0.9f * c.y + 0.1f, compression_impact);
        at.z = mix(c.z, 0.9f * c.z + 0.1f, compression_impact);
    }
    Texels16 n;
    sample_texture16_filtered(normal, at.x, at.y, at.z, &n.x, &n.y, &n.z);
    Texels16 side = n;
    const bool mixed = mixing_opacity != 1.0f;
    if (mixed && iso_index <= 0.0f) {
        sample_texture16_filtered(under, at.x, at.y, at.z, &side.x, &side.y, &side.z);
    } else if (mixed) {
        sample_texture16_filtered(over, at.x, at.y, at.z, &side.x, &side.y, &side.z);
    }
    c.x = film_profile_output16(c.x, n.x, side.x, mixed, opacity, mixing_opacity,
                                compression_enabled, compression_impact, compensate_paper);
    c.y = film_profile_output16(c.y, n.y, side.y, mixed, opacity, mixing_opacity,
                                compression_enabled, compression_impact, compensate_paper);
    c.z = film_profile_output16(c.z, n.z, side.z, mixed, opacity, mixing_opacity,
                                compression_enabled, compression_impact, compensate_paper);
    const Texels16Run run = {0, rgba32f_run16(outTexture, size, x0, y)};
    texels16_write(outTexture, c, size, x0, y, run);
}
