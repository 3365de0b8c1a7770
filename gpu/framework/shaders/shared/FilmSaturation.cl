// Print saturation: each pixel blended with its own grey by the opacity, which acts
// quadratically through the blend. Alpha is 1.

// level mixes the grey base towards the colour (0: the grey itself).
static inline float4 adjust_print_saturation(float4 colour, float level, float opacity) {
    const float y = dot(colour.xyz, kVEX_Y_YCbCr_factor);
    const float4 base = (float4)(mix((float3)(y), colour.xyz, level), 1.0f);
    return blend(base, colour, MVNT_Normal, opacity);
}

__kernel void kernel_film_saturation(texture2d_r source, texture2d_w destination, float level,
                                     float saturation) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 colour = sampled_color(source, texel.size, texel.gid);
    write_image(destination, (float4)(adjust_print_saturation(colour, level, saturation).xyz, 1.0f),
                texel.gid);
}
