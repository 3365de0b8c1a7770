// Test-only kernel appended to the embedded program in place of the library probes: the damage
// patches of one pass drawn texel by texel over the whole destination, each texel working out
// every patch's placing itself.

__kernel void probe_patches_texel(texture2d_r source, texture2d_w destination, texture2d_r patch0,
                                  texture2d_r patch1, texture2d_r patch2, texture2d_r patch3,
                                  texture2d_r patch4, texture2d_r patch5,
                                  __global const patch_params_t* params, int count,
                                  texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(destination);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = read_image(source, tex.gid);
    if (count > 0) {
        color = patch_color_one(tex, color, patch0, damage_mask, params);
    }
    if (count > 1) {
        color = patch_color_one(tex, color, patch1, damage_mask, params + 1);
    }
    if (count > 2) {
        color = patch_color_one(tex, color, patch2, damage_mask, params + 2);
    }
    if (count > 3) {
        color = patch_color_one(tex, color, patch3, damage_mask, params + 3);
    }
    if (count > 4) {
        color = patch_color_one(tex, color, patch4, damage_mask, params + 4);
    }
    if (count > 5) {
        color = patch_color_one(tex, color, patch5, damage_mask, params + 5);
    }
    write_image(destination, color, tex.gid);
}
