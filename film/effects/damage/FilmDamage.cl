// The damage patches of one pass, drawn over the rectangles that cover their windows (the texels
// their tests in patch_color_one let through) once each: every texel there takes the pass's
// patches in order into a tile, which is stored back, so that no kernel reads the image it
// writes and the texels outside every window are never touched.
//
// A work-item per texel of the tile: item i = y x width + x of the tile holds a texel of the
// rectangles, taken one after another: rectangle r those from starts[r] (starts[rect_count] is
// their sum), row by row.

// The rectangle of item i, found by halving.
static inline int patch_rect_of(__global const int* starts, int rect_count, int i) {
    int lo = 0;
    int hi = rect_count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= i) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

static inline int2 patch_rect_texel(__global const int4* rects, __global const int* starts,
                                    int rect_count, int i, int* r_out) {
    const int r = patch_rect_of(starts, rect_count, i);
    *r_out = r;
    const int4 box = rects[r];
    const int k = i - starts[r];
    const int y = k / box.z;
    return box.xy + (int2)(k - y * box.z, y);
}

// params holds `count` records (1 to 6), patch0 ... patch5 their pictures (the unused ones any
// texture); bit k of masks[r] is set when patch k's window meets rectangle r, so that a patch is
// looked at only where its test can let a texel through.
__kernel void kernel_morvanta_patch_windows(texture2d_r inTexture, texture2d_w tile,
                                            texture2d_r patch0, texture2d_r patch1,
                                            texture2d_r patch2, texture2d_r patch3,
                                            texture2d_r patch4, texture2d_r patch5,
                                            __global const patch_params_t* params, int count,
                                            texture2d_r damage_mask, __global const int4* rects,
                                            __global const int* starts, int rect_count,
                                            __global const int* masks) {
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    const int i = at.y * get_texture_width(tile) + at.x;
    if (at.x >= get_texture_width(tile) || i >= starts[rect_count]) {
        return;
    }
    Texel2d tex;
    int r;
    tex.gid = patch_rect_texel(rects, starts, rect_count, i, &r);
    const int mask = masks[r];
    tex.size = get_texture_dim(inTexture);
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    if ((mask & 1) != 0) {
        color = patch_color_one(tex, color, patch0, damage_mask, params);
    }
    if ((mask & 2) != 0) {
        color = patch_color_one(tex, color, patch1, damage_mask, params + 1);
    }
    if ((mask & 4) != 0) {
        color = patch_color_one(tex, color, patch2, damage_mask, params + 2);
    }
    if ((mask & 8) != 0) {
        color = patch_color_one(tex, color, patch3, damage_mask, params + 3);
    }
    if ((mask & 16) != 0) {
        color = patch_color_one(tex, color, patch4, damage_mask, params + 4);
    }
    if ((mask & 32) != 0) {
        color = patch_color_one(tex, color, patch5, damage_mask, params + 5);
    }
    write_image(tile, color, at);
}

__kernel void kernel_morvanta_patch_windows_store(texture2d_r tile, texture2d_w outTexture,
                                                  __global const int4* rects,
                                                  __global const int* starts, int rect_count) {
    const int2 at = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(tile);
    const int i = at.y * size.x + at.x;
    if (at.x >= size.x || i >= starts[rect_count]) {
        return;
    }
    int r;
    write_image(outTexture, sampled_color(tile, size, at),
                patch_rect_texel(rects, starts, rect_count, i, &r));
}
