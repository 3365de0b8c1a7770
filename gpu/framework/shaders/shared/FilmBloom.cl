// Bloom: the emitted light weighted by the edge mask, blurred widely, and added over the
// full-resolution picture under a brightness mask, an impact and a saturation.

__kernel void kernel_glowMaskBlender(texture2d_r blured, texture2d_w destination,
                                     texture2d_r mask) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    const float4 m = sampled_color(mask, texel.size, texel.gid);
    write_image(destination, (float4)(c.xyz * fmax(m.x, m.y), c.w), texel.gid);
}

__kernel void kernel_glowBlender(texture2d_r blured, texture2d_w destination, texture2d_r source,
                                 texture2d_r mask, uint mode, float lights_mask_level, float impact,
                                 float saturation, texture2d_r overscan_mask) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 s = sampled_color(source, texel.size, texel.gid);
    const float4 g = sampled_color(blured, texel.size, texel.gid);
    const float4 m = sampled_color(mask, texel.size, texel.gid);
    const float luma = lum(s.xyz);
    const float mask_opacity = clamp(fmax(m.x, m.y), 0.0f, 1.0f);
    const float luma_mask = clamp(1.0f - lights_mask_level * pow_defined(luma, 0.25f), 0.0f, 1.0f);

    float4 glow = fmax(g * (mask_opacity * luma_mask), g);
    // A 1 x 1 mask is the placeholder of a chain without a gate.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        glow *= sampled_color(overscan_mask, texel.size, texel.gid);
    }
    float4 r = s + glow;
    r = s + (fmax(s, r) - s) * luma_mask;
    r = s + (r - s) * impact;
    r = clamp(r - s, 0.0f, 1.0f);
    const float y = lum(r.xyz);
    r.xyz = y + (r.xyz - y) * saturation;
    if (mode == 0) {
        r += s;
    }
    r.w = s.w;
    write_image(destination, r, texel.gid);
}
