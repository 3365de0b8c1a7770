// The damage patches, drawn one at a time over the window around each (the texels its test in
// patch_color_one lets through): the window is drawn into a tile and stored back, so that no
// kernel reads the image it writes and the texels outside every window are never touched.

// window: the first texel (xy) and the extent (zw) in the image; the tile holds the extent.
__kernel void kernel_morvanta_patch_window(texture2d_r inTexture, texture2d_w tile,
                                           texture2d_r patch, __global const patch_params_t* params,
                                           texture2d_r damage_mask, int4 window) {
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= window.z || at.y >= window.w) {
        return;
    }
    Texel2d tex;
    tex.gid = at + window.xy;
    tex.size = get_texture_dim(inTexture);
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    write_image(tile, color, at);
}

__kernel void kernel_morvanta_patch_window_store(texture2d_r tile, texture2d_w outTexture,
                                                 int4 window) {
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    if (at.x >= window.z || at.y >= window.w) {
        return;
    }
    write_image(outTexture, sampled_color(tile, get_texture_dim(tile), at), at + window.xy);
}
