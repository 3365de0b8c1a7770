// Halation and bloom rendered apart from one source and combined: the bloom's glow goes on top of
// the halated picture; in mask view each shows its added light.

__kernel void kernel_halation_bloom_mixer(texture2d_r source, texture2d_w destination,
                                          texture2d_r bloom_source, texture2d_r halation_source,
                                          uint bloom_enabled, uint halation_enabled,
                                          uint bloom_mask_mode, uint halation_mask_mode) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 in = sampled_color(source, texel.size, texel.gid);
    float4 result = in;
    if (halation_enabled != 0 || bloom_enabled != 0) {
        const float4 h = sampled_color(halation_source, texel.size, texel.gid);
        const float4 b = sampled_color(bloom_source, texel.size, texel.gid);
        if (halation_enabled != 0 && bloom_enabled != 0) {
            if (bloom_mask_mode != 0) {
                result = halation_mask_mode != 0 ? fmax(h - in, b) : b;
            } else {
                result = halation_mask_mode != 0 ? h - in : h + b;
            }
        } else if (halation_enabled != 0) {
            result = halation_mask_mode != 0 ? h - in : h;
        } else {
            result = bloom_mask_mode != 0 ? b : b + in;
        }
    }
    result.w = in.w;
    write_image(destination, result, texel.gid);
}
