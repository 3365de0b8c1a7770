// The damage patches of one pass, sixteen texels along a row per work-item. Two forms: the frame
// pass reads the source and writes the whole destination, drawing the patches on the way where a
// run meets one's box; the window pass draws on the runs the host lists (the boxes' texels,
// once each) into a tile, which is stored back, so that no kernel reads the image it writes and
// the texels outside every box are never touched.
//
// params holds `count` records (1 to 6), patch0 ... patch5 their pictures (the unused ones any
// texture). A patch's box holds every texel its picture can reach; texels of a run outside it
// keep their colour through the patch's own tests.
#define PATCH_RUN 16

// Patch `params` on texels at.x to at.x + n - 1 of row at.y.
static inline void patch_run(float4* c, int n, int2 at, int2 size, texture2d_r patch,
                             texture2d_r damage_mask, __global const patch_params_t* params) {
    const patch_place_t place = patch_place(patch, size, params);
    if (at.y < place.lo.y || at.y > place.hi.y) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        c[i] =
            patch_color_placed(&place, c[i], at + (int2)(i, 0), size, patch, damage_mask, params);
    }
}

// The patches of bit mask `hits` on the run, in order.
static inline void patches_run(float4* c, int n, int2 at, int2 size, int hits, texture2d_r patch0,
                               texture2d_r patch1, texture2d_r patch2, texture2d_r patch3,
                               texture2d_r patch4, texture2d_r patch5,
                               __global const patch_params_t* params, texture2d_r damage_mask) {
    if ((hits & 1) != 0) {
        patch_run(c, n, at, size, patch0, damage_mask, params);
    }
    if ((hits & 2) != 0) {
        patch_run(c, n, at, size, patch1, damage_mask, params + 1);
    }
    if ((hits & 4) != 0) {
        patch_run(c, n, at, size, patch2, damage_mask, params + 2);
    }
    if ((hits & 8) != 0) {
        patch_run(c, n, at, size, patch3, damage_mask, params + 3);
    }
    if ((hits & 16) != 0) {
        patch_run(c, n, at, size, patch4, damage_mask, params + 4);
    }
    if ((hits & 32) != 0) {
        patch_run(c, n, at, size, patch5, damage_mask, params + 5);
    }
}

// boxes[k] = (left, top, right, bottom) of patch k, right and bottom exclusive. The source has
// the destination's size and format.
__kernel void kernel_morvanta_patch_frame(texture2d_r source, texture2d_w destination,
                                          texture2d_r patch0, texture2d_r patch1,
                                          texture2d_r patch2, texture2d_r patch3,
                                          texture2d_r patch4, texture2d_r patch5,
                                          __global const patch_params_t* params, int count,
                                          texture2d_r damage_mask, __global const int4* boxes) {
    MVNT_RUN_OR_RETURN(size, at, PATCH_RUN, destination);
    int hits = 0;
    for (int k = 0; k < count; ++k) {
        const int4 box = boxes[k];
        if (at.y >= box.y && at.y < box.w && at.x < box.z && at.x + PATCH_RUN > box.x) {
            hits |= 1 << k;
        }
    }
    float4 c[PATCH_RUN];
    read_image16(source, at, c);
    if (hits != 0) {
        patches_run(c, min(PATCH_RUN, size.x - at.x), at, size, hits, patch0, patch1, patch2,
                    patch3, patch4, patch5, params, damage_mask);
    }
    write_image16(destination, c, at);
}

// Run i = runs[i] = (x, y, length, bit mask of the patches whose boxes meet it) of the image is
// the work-item at (i % n, i / n), n = tile width / 16: its texels go to the tile texels from
// (16 (i % n), i / n) on.
static inline int patch_tile_run(int2 gid, int tile_width, int run_count) {
    const int across = tile_width / PATCH_RUN;
    const int i = gid.y * across + gid.x;
    return gid.x < across && i < run_count ? i : -1;
}

__kernel void kernel_morvanta_patch_windows(texture2d_r image, texture2d_w tile, texture2d_r patch0,
                                            texture2d_r patch1, texture2d_r patch2,
                                            texture2d_r patch3, texture2d_r patch4,
                                            texture2d_r patch5,
                                            __global const patch_params_t* params, int count,
                                            texture2d_r damage_mask, __global const int4* runs,
                                            int run_count) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int i = patch_tile_run(gid, get_texture_width(tile), run_count);
    if (i < 0) {
        return;
    }
    const int4 run = runs[i];
    float4 c[PATCH_RUN];
    read_image16(image, run.xy, c);
    patches_run(c, run.z, run.xy, get_texture_dim(image), run.w & ((1 << count) - 1), patch0,
                patch1, patch2, patch3, patch4, patch5, params, damage_mask);
    write_image16(tile, c, (int2)(gid.x * PATCH_RUN, gid.y));
}

__kernel void kernel_morvanta_patch_windows_store(texture2d_r tile, texture2d_w image,
                                                  __global const int4* runs, int run_count) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int i = patch_tile_run(gid, get_texture_width(tile), run_count);
    if (i < 0) {
        return;
    }
    const int4 run = runs[i];
    float4 c[PATCH_RUN];
    read_image16(tile, (int2)(gid.x * PATCH_RUN, gid.y), c);
    if (run.z == PATCH_RUN) {
        write_image16(image, c, run.xy);
        return;
    }
    for (int k = 0; k < run.z; ++k) {
        write_image(image, c[k], run.xy + (int2)(k, 0));
    }
}
