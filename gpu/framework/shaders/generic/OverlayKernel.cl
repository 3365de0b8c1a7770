// Lays an overlay image, optionally mirrored, over the source at an offset in texels.

__kernel void kernel_overlay_image(texture2d_r source, texture2d_w destination, texture2d_r overlay,
                                   float opacity, uint is_h_flipped, uint is_v_flipped,
                                   float2 offset) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 base = sampled_color(source, texel.size, texel.gid);
    const int2 overlay_size = get_texture_dim(overlay);
    int2 uv = texel.gid - convert_int2(offset);
    float4 ov = (float4)(0.0f);
    if (uv.x >= 0 && uv.y >= 0 && uv.x < overlay_size.x && uv.y < overlay_size.y) {
        if (is_h_flipped != 0u) {
            uv.x = overlay_size.x - 1 - uv.x;
        }
        if (is_v_flipped != 0u) {
            uv.y = overlay_size.y - 1 - uv.y;
        }
        ov = read_image(overlay, uv);
    }
    const float4 r = mix(base, ov, ov.w);
    write_image(destination, blend(base, r, MVNT_Normal, (float4)(opacity)), texel.gid);
}
