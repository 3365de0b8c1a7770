// Compositing for the film frame: a centred overlay (the gate frame or the perforation mask)
// over a picture, repeated once above and below like the neighbouring frames of a strip, and a
// smaller picture placed at a texel offset inside a larger one. Reads at texel centres.

// Where the overlay and the picture under it are read for a row of the frame: the overlay row
// (c.y, before flipping) and the picture row, and whether the row lies within the overlay.
typedef struct {
    int overlay_y;
    int source_y;
    bool inside;
} overscan_overlay_row_t;

static inline overscan_overlay_row_t overscan_overlay_row(int y, int offset_y, int overlay_h) {
    overscan_overlay_row_t row;
    row.overlay_y = y - offset_y;
    row.source_y = y;
    row.inside = row.overlay_y >= 0 && row.overlay_y < overlay_h;
    if (row.overlay_y < 0) {
        // Above the overlay: the source one overlay height further down, under its last rows.
        const int steps = (-row.overlay_y + overlay_h - 1) / overlay_h;
        row.source_y = row.overlay_y + offset_y + overlay_h * steps;
        row.overlay_y += overlay_h;
    } else if (row.overlay_y >= overlay_h) {
        const int steps = row.overlay_y / overlay_h;
        row.source_y = row.overlay_y + offset_y - overlay_h * steps;
        row.overlay_y -= overlay_h;
    }
    return row;
}

static inline float4 overscan_overlay_mix(float4 base, float4 ov, float opacity) {
    return blend(base, mix(base, ov, ov.w), MVNT_Normal, (float4)(opacity));
}

// blend(base, overlay, MVNT_Normal, opacity) of sixteen texels in channel vectors; the overlay's
// alpha is not read.
static inline Texels16 blend_normal16(Texels16 base, float16 ox, float16 oy, float16 oz,
                                      float opacity) {
    const float16 a = opacity + base.w * (1.0f - opacity);
    const float16 d = select(a, a + 1.0f, a <= 0.0f);
    const float keep = 1.0f - opacity;
    const float weight = clamp(opacity, 0.0f, 1.0f);
    Texels16 r;
    r.x =
        base.x + (clamp((ox * opacity + base.x * base.w * keep) / d, 0.0f, 1.0f) - base.x) * weight;
    r.y =
        base.y + (clamp((oy * opacity + base.y * base.w * keep) / d, 0.0f, 1.0f) - base.y) * weight;
    r.z =
        base.z + (clamp((oz * opacity + base.z * base.w * keep) / d, 0.0f, 1.0f) - base.z) * weight;
    r.w = clamp(a, 0.0f, 1.0f);
    return r;
}

// overscan_overlay_mix of sixteen texels at opacity 1.
static inline Texels16 overscan_overlay_mix16(Texels16 base, Texels16 ov) {
    return blend_normal16(base, mix(base.x, ov.x, ov.w), mix(base.y, ov.y, ov.w),
                          mix(base.z, ov.z, ov.w), 1.0f);
}

// Where texel g of the frame reads the picture under the overlay, and the overlay texel laid over
// it; false where the picture is not read (opaque black lies there).
static inline bool overscan_overlay_reads(int2 overlay_size, uint is_h_flipped, uint is_v_flipped,
                                          float2 offset, int2 g, int2* source_at,
                                          int2* overlay_at) {
    const int2 off = convert_int2(offset);
    const overscan_overlay_row_t row = overscan_overlay_row(g.y, off.y, overlay_size.y);
    const int cx = g.x - off.x;
    *source_at = (int2)(g.x, row.source_y);
    *overlay_at = (int2)(is_h_flipped != 0u ? overlay_size.x - 1 - cx : cx,
                         is_v_flipped != 0u ? overlay_size.y - 1 - row.overlay_y : row.overlay_y);
    return !row.inside || (cx >= 0 && cx < overlay_size.x);
}

// The overlay laid over texel g of a frame of `frame` texels: the per-texel form the run kernel
// is tested against.
static inline float4 overscan_overlay_texel(texture2d_r source, texture2d_r overlay, float opacity,
                                            uint is_h_flipped, uint is_v_flipped, float2 offset,
                                            int2 g, int2 frame) {
    const int2 overlay_size = get_texture_dim(overlay);
    int2 source_at, at;
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (overscan_overlay_reads(overlay_size, is_h_flipped, is_v_flipped, offset, g, &source_at,
                               &at)) {
        base = read_texel_centre(source, source_at, frame);
    }
    const float4 ov = read_texel_centre(overlay, at, overlay_size);
    return overscan_overlay_mix(base, ov, opacity);
}

// Runs of texels (texel_runs.cl). The destination is the part of a frame of `frame` texels from
// `origin` on, so that a region is composited without cutting it out of a whole frame; the source
// is read at the frame's size.
__kernel void kernel_morvanta_overscan_overlay(texture2d_r source, texture2d_w destination,
                                               texture2d_r overlay, float opacity,
                                               uint is_h_flipped, uint is_v_flipped, float2 offset,
                                               int2 origin, int2 frame) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, destination);
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 off = convert_int2(offset);
    const overscan_overlay_row_t row =
        overscan_overlay_row(start.y + origin.y, off.y, overlay_size.y);
    const int ay = is_v_flipped != 0u ? overlay_size.y - 1 - row.overlay_y : row.overlay_y;
    // Out of the overlay's rows a read mirrors, as the per-texel read's sampler does.
    const int oy = mirrored_index(ay, overlay_size.y);
    __global const float4* overlay_texels = texture_rgba32f_texels(overlay, overlay_size);
    const int2 source_size = get_texture_dim(source);
    __global const float4* source_texels = source_size.x == frame.x && source_size.y == frame.y &&
                                                   row.source_y >= 0 && row.source_y < frame.y
                                               ? texture_rgba32f_texels(source, source_size)
                                               : 0;
    // A single texel (the mask's white) is what every read of it gives.
    const bool single = source_size.x == 1 && source_size.y == 1;
    const float4 single_texel = single ? read_image(source, (int2)(0)) : (float4)(0.0f);
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int gx = min(start.x + i, size.x - 1) + origin.x;
        const int cx = gx - off.x;
        float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        if (!row.inside || (cx >= 0 && cx < overlay_size.x)) {
            if (single) {
                base = single_texel;
            } else if (source_texels && gx >= 0 && gx < frame.x) {
                base = source_texels[row.source_y * frame.x + gx];
            } else {
                base = read_texel_centre(source, (int2)(gx, row.source_y), frame);
            }
        }
        const int ox =
            mirrored_index(is_h_flipped != 0u ? overlay_size.x - 1 - cx : cx, overlay_size.x);
        const float4 ov = overlay_texels ? overlay_texels[oy * overlay_size.x + ox]
                                         : read_image(overlay, (int2)(ox, oy));
        out[i] = overscan_overlay_mix(base, ov, opacity);
    }
    write_run(destination, size, start.x, start.y, out);
}

// Outside the overlay the output is opaque red, which marks what the placed picture leaves out:
// the per-texel form the run kernel is tested against.
static inline float4 viewport_overlay_texel(texture2d_r source, texture2d_r overlay, float2 offset,
                                            int2 gid, int2 size) {
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 c = gid - convert_int2(offset);
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    float4 color = (float4)(1.0f, 0.0f, 0.0f, 1.0f);
    if (c.x >= 0 && c.x < overlay_size.x && c.y >= 0 && c.y < overlay_size.y) {
        color = read_texel_centre(overlay, c, overlay_size);
    } else {
        base = read_texel_centre(source, gid, size);
    }
    return mix(base, color, color.w);
}

// Runs of texels (texel_runs.cl).
__kernel void kernel_morvanta_viewport_overlay(texture2d_r source, texture2d_w destination,
                                               texture2d_r overlay, float2 offset) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, destination);
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 off = convert_int2(offset);
    const int cy = start.y - off.y;
    __global const float4* overlay_texels =
        cy >= 0 && cy < overlay_size.y ? texture_rgba32f_texels(overlay, overlay_size) : 0;
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int x = min(start.x + i, size.x - 1);
        const int cx = x - off.x;
        if (overlay_texels && cx >= 0 && cx < overlay_size.x) {
            const float4 color = overlay_texels[cy * overlay_size.x + cx];
            out[i] = mix((float4)(0.0f, 0.0f, 0.0f, 1.0f), color, color.w);
        } else {
            out[i] = viewport_overlay_texel(source, overlay, offset, (int2)(x, start.y), size);
        }
    }
    write_run(destination, size, start.x, start.y, out);
}
