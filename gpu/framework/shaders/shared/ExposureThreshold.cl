// A grey mask of the pixels around an exposure level: the luminance (or its inverse) through a
// smooth step from threshold - low to threshold + high. Alpha is 1.

// A band of no width is a hard step at its level, not a division by zero.
static inline float exposure_threshold_step(float lo, float hi, float l) {
    if (hi <= lo) {
        return l >= lo ? 1.0f : 0.0f;
    }
    return smoothstep(lo, hi, l);
}

__kernel void kernel_exposure_threshold_mask(texture2d_r source, texture2d_w destination,
                                             float threshold, float low, float high, uint inverse) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float l = lum(bicubic_sampled_color(source, texel.size, texel.gid).xyz);
    const float v = inverse != 0 ? clamp(1.0f - l, 0.0f, 1.0f) : clamp(l, 0.0f, 1.0f);
    const float grey = exposure_threshold_step(clamp(threshold - low, 0.0f, 1.0f),
                                               clamp(threshold + high, 0.0f, 1.0f), v);
    write_image(destination, (float4)(grey, grey, grey, 1.0f), texel.gid);
}
