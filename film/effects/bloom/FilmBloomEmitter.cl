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
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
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
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    const float4 bright = glow_as_held((float4)(c.xyz * powf(2.0f, level), c.w), half_texels);
    const float4 i = sampled_color(inverse, texel.size, texel.gid);
    const float opacity = lum(clamp(i.xyz, 0.0f, 1.0f));
    write_image(destination, (float4)(bright.xyz * opacity, bright.w), texel.gid);
}
