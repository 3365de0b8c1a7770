// The gate layer: the four border pieces of the gate and the two perforation strips composited
// into one straight-alpha frame, and the perforation mask (1 where no strip covers, falling to
// 0 inside the holes). Pieces are read nearest, clamped to their own edges.

// A piece's texel, clamped to its edges; read from `texels` when they are given (rgba32float).
static inline float4 overscan_piece(texture2d_r piece, __global const float4* texels, int2 size,
                                    int2 at) {
    const int2 c = clamp(at, (int2)(0), size - 1);
    return texels ? texels[c.y * size.x + c.x] : sampled_color(piece, size, c);
}

// Straight-alpha "over", clamped to [0, 1].
static inline float4 overscan_over(float4 base, float4 p) {
    const float a = p.w + base.w * (1.0f - p.w);
    const float3 rgb = (p.xyz * p.w + base.xyz * base.w * (1.0f - p.w)) / (a <= 0.0f ? 1.0f : a);
    return clamp((float4)(rgb, a), 0.0f, 1.0f);
}

// The sizes of the gate's pieces and strips (left, right, top, bottom, left strip, right strip)
// and, where they are rgba32float and wanted, their texels. Images cannot be held in a struct.
// Also where the strips lie in a frame of w x h texels: the left one's first row, the right one's
// first column and row.
typedef struct {
    __global const float4* texels[6];
    int2 size[6];
    int strip_left_y;
    int strip_right_x;
    int strip_right_y;
} overscan_pieces_t;

static inline overscan_pieces_t overscan_pieces(texture2d_r gate_left, texture2d_r gate_right,
                                                texture2d_r gate_top, texture2d_r gate_bottom,
                                                texture2d_r perforation_left,
                                                texture2d_r perforation_right,
                                                __global const overscan_params_t* params, int w,
                                                int h, bool direct) {
    overscan_pieces_t p;
    const perforation_t perforation = params->perforation;
    p.strip_left_y = (int)floor(perforation.l_offset.y * (float)h);
    p.strip_right_x = (int)(perforation.r_offset.x * (float)w);
    p.strip_right_y = (int)(perforation.r_offset.y * (float)h);
    p.size[0] = get_texture_dim(gate_left);
    p.size[1] = get_texture_dim(gate_right);
    p.size[2] = get_texture_dim(gate_top);
    p.size[3] = get_texture_dim(gate_bottom);
    p.size[4] = get_texture_dim(perforation_left);
    p.size[5] = get_texture_dim(perforation_right);
    p.texels[0] = direct ? texture_rgba32f_texels(gate_left, p.size[0]) : 0;
    p.texels[1] = direct ? texture_rgba32f_texels(gate_right, p.size[1]) : 0;
    p.texels[2] = direct ? texture_rgba32f_texels(gate_top, p.size[2]) : 0;
    p.texels[3] = direct ? texture_rgba32f_texels(gate_bottom, p.size[3]) : 0;
    p.texels[4] = direct ? texture_rgba32f_texels(perforation_left, p.size[4]) : 0;
    p.texels[5] = direct ? texture_rgba32f_texels(perforation_right, p.size[5]) : 0;
    return p;
}

// The texels of the left and right strips over texel (x, y) of the frame, and whether each lies
// there. Strips are bounded by their own size, so their edge columns are not smeared across the
// frame; the right strip is mirrored and starts at its own column 0 on the frame's edge.
static inline int2 overscan_strips(texture2d_r perforation_left, texture2d_r perforation_right,
                                   const overscan_pieces_t* pieces,
                                   __global const overscan_params_t* params, int x, int y,
                                   float4* strip) {
    const perforation_t perforation = params->perforation;
    const int2 strip_left = pieces->size[4];
    const int2 strip_right = pieces->size[5];
    int2 covered = (int2)(0);
    {
        const int2 q = (int2)(x, y - pieces->strip_left_y);
        if (q.x >= 0 && q.y >= 0 && q.x < strip_left.x && q.y < strip_left.y &&
            perforation.left_opacity > 0.0f) {
            strip[0] = overscan_piece(perforation_left, pieces->texels[4], pieces->size[4], q);
            covered.x = 1;
        }
    }
    {
        const int start = pieces->strip_right_x;
        const int2 q = (int2)(strip_right.x - 1 - (x - start), y - pieces->strip_right_y);
        if (x >= start && q.x >= 0 && q.y >= 0 && q.x < strip_right.x && q.y < strip_right.y &&
            perforation.right_opacity > 0.0f) {
            strip[1] = overscan_piece(perforation_right, pieces->texels[5], pieces->size[5], q);
            covered.y = 1;
        }
    }
    return covered;
}

// The layer's texel (x, y) of a frame of w x h texels, and its mask value in `mask`; `gain` is
// exp2 of the perforation exposure.
static inline float4 overscan_layer_texel(
    texture2d_r gate_left, texture2d_r gate_right, texture2d_r gate_top, texture2d_r gate_bottom,
    texture2d_r perforation_left, texture2d_r perforation_right, const overscan_pieces_t* pieces,
    __global const overscan_params_t* params, float gain, int x, int y, int w, int h, float* mask) {
    const float opacity = params->opacity;
    const perforation_t perforation = params->perforation;
    float4 colour = (float4)(0.0f);

    const int2 left_size = pieces->size[0];
    const int2 right_size = pieces->size[1];
    const int2 bottom_size = pieces->size[3];
    if (x < left_size.x) {
        float4 p = overscan_piece(gate_left, pieces->texels[0], pieces->size[0], (int2)(x, y));
        p.w *= opacity;
        colour = overscan_over(colour, p);
    }
    {
        const int2 q = (int2)(x - w + right_size.x, y - h + right_size.y);
        if (q.x >= 0 && q.y >= 0) {
            float4 p = overscan_piece(gate_right, pieces->texels[1], pieces->size[1], q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }
    const int middle = w - right_size.x - left_size.x;
    {
        // Rows below the top piece repeat its last row.
        const int2 q = (int2)(x - left_size.x, y);
        if (q.x >= 0 && q.x < middle) {
            float4 p = overscan_piece(gate_top, pieces->texels[2], pieces->size[2], q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }
    {
        const int2 q = (int2)(x - left_size.x, y - h + bottom_size.y);
        if (q.x >= 0 && q.y >= 0 && q.x < middle) {
            float4 p = overscan_piece(gate_bottom, pieces->texels[3], pieces->size[3], q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }

    float4 strip[2];
    const int2 covered =
        overscan_strips(perforation_left, perforation_right, pieces, params, x, y, strip);
    float left_cover = 0.0f, right_cover = 0.0f;
    if (covered.x != 0) {
        float4 p = strip[0];
        left_cover = p.w;
        p.w *= opacity * perforation.left_opacity;
        colour = overscan_over(colour, p);
    }
    if (covered.y != 0) {
        float4 p = strip[1];
        right_cover = p.w;
        p.w *= opacity * perforation.right_opacity;
        colour = overscan_over(colour, p);
    }

    // A negative exposure darkens only the darker half; a positive one brightens all.
    if (lum(colour.xyz) < 0.5f || perforation.exposure >= 0.0f) {
        colour.xyz = clamp(colour.xyz * gain, 0.0f, 1.0f);
        colour = clamp(colour, 0.0f, 1.0f);
    }
    *mask = clamp(1.0f - (left_cover + right_cover), 0.0f, 1.0f);
    return colour;
}

// Sixteen texels of a piece at columns `columns` of row `row`, clamped to its edges as
// overscan_piece reads them.
static inline __attribute__((always_inline)) Texels16
overscan_piece16(texture2d_r piece, __global const float4* texels, int2 size, int16 columns,
                 int row) {
    return texels16_gathered(piece, texels, size.x, clamp(row, 0, size.y - 1),
                             clamp(columns, (int16)(0), (int16)(size.x - 1)));
}

// overscan_over of sixteen texels where `covered` holds, the piece's alpha times `opacity`.
static inline Texels16 overscan_over16(Texels16 base, Texels16 p, float opacity, int16 covered) {
    const float16 pw = p.w * opacity;
    const float16 keep = 1.0f - pw;
    const float16 a = pw + base.w * keep;
    const float16 d = select(a, (float16)(1.0f), a <= 0.0f);
    Texels16 r;
    r.x = select(base.x, clamp((p.x * pw + base.x * base.w * keep) / d, 0.0f, 1.0f), covered);
    r.y = select(base.y, clamp((p.y * pw + base.y * base.w * keep) / d, 0.0f, 1.0f), covered);
    r.z = select(base.z, clamp((p.z * pw + base.z * base.w * keep) / d, 0.0f, 1.0f), covered);
    r.w = select(base.w, clamp(a, 0.0f, 1.0f), covered);
    return r;
}

// A piece laid over sixteen texels where `covered` holds; not read where it covers none.
static inline __attribute__((always_inline)) Texels16
overscan_piece_over16(Texels16 base, texture2d_r piece, __global const float4* texels, int2 size,
                      int16 columns, int row, int16 covered, float opacity) {
    if (!mvnt_any16(covered)) {
        return base;
    }
    return overscan_over16(base, overscan_piece16(piece, texels, size, columns, row), opacity,
                           covered);
}

// overscan_strips of sixteen texels at columns x of row y: the strips' texels and the lanes
// each lies over (a strip over none of them is not read).
static inline __attribute__((always_inline)) void
overscan_strips16(texture2d_r perforation_left, texture2d_r perforation_right,
                  const overscan_pieces_t* pieces, __global const overscan_params_t* params,
                  int16 x, int y, Texels16* strip, int16* on) {
    const perforation_t perforation = params->perforation;
    const Texels16 none = {(float16)(0.0f), (float16)(0.0f), (float16)(0.0f), (float16)(0.0f)};
    {
        const int2 size = pieces->size[4];
        const int qy = y - pieces->strip_left_y;
        on[0] = x >= 0 && x < size.x && qy >= 0 && qy < size.y && perforation.left_opacity > 0.0f;
        strip[0] = mvnt_any16(on[0])
                       ? overscan_piece16(perforation_left, pieces->texels[4], size, x, qy)
                       : none;
    }
    {
        const int2 size = pieces->size[5];
        const int start = pieces->strip_right_x;
        const int16 qx = size.x - 1 - (x - start);
        const int qy = y - pieces->strip_right_y;
        on[1] = x >= start && qx >= 0 && qy >= 0 && qx < size.x && qy < size.y &&
                perforation.right_opacity > 0.0f;
        strip[1] = mvnt_any16(on[1])
                       ? overscan_piece16(perforation_right, pieces->texels[5], size, qx, qy)
                       : none;
    }
}

// Sixteen texels of the gate layer as overscan_layer_texel makes them, at columns x of row y of
// a frame of w x h texels; a piece or strip that covers none of them is not read.
static inline __attribute__((always_inline)) Texels16 overscan_layer16(
    texture2d_r gate_left, texture2d_r gate_right, texture2d_r gate_top, texture2d_r gate_bottom,
    texture2d_r perforation_left, texture2d_r perforation_right, const overscan_pieces_t* pieces,
    __global const overscan_params_t* params, int16 x, int y, int w, int h, float16* mask) {
    const float opacity = params->opacity;
    const perforation_t perforation = params->perforation;
    Texels16 colour;
    colour.x = colour.y = colour.z = colour.w = (float16)(0.0f);
    const int2 left_size = pieces->size[0];
    const int2 right_size = pieces->size[1];
    const int2 bottom_size = pieces->size[3];
    const int middle = w - right_size.x - left_size.x;
    colour = overscan_piece_over16(colour, gate_left, pieces->texels[0], left_size, x, y,
                                   x < left_size.x, opacity);
    {
        const int16 qx = x - w + right_size.x;
        const int qy = y - h + right_size.y;
        colour = overscan_piece_over16(colour, gate_right, pieces->texels[1], right_size, qx, qy,
                                       qx >= 0 && qy >= 0, opacity);
    }
    {
        // Rows below the top piece repeat its last row.
        const int16 qx = x - left_size.x;
        colour = overscan_piece_over16(colour, gate_top, pieces->texels[2], pieces->size[2], qx, y,
                                       qx >= 0 && qx < middle, opacity);
        const int qy = y - h + bottom_size.y;
        colour = overscan_piece_over16(colour, gate_bottom, pieces->texels[3], bottom_size, qx, qy,
                                       qx >= 0 && qy >= 0 && qx < middle, opacity);
    }

    Texels16 strip[2];
    int16 on[2];
    overscan_strips16(perforation_left, perforation_right, pieces, params, x, y, strip, on);
    const float16 left_cover = select((float16)(0.0f), strip[0].w, on[0]);
    const float16 right_cover = select((float16)(0.0f), strip[1].w, on[1]);
    if (mvnt_any16(on[0])) {
        colour = overscan_over16(colour, strip[0], opacity * perforation.left_opacity, on[0]);
    }
    if (mvnt_any16(on[1])) {
        colour = overscan_over16(colour, strip[1], opacity * perforation.right_opacity, on[1]);
    }

    // A negative exposure darkens only the darker half; a positive one brightens all.
    const float gain = exp2(perforation.exposure);
    const float3 weights = kVEX_Y_YCbCr_factor;
    const int16 exposed =
        colour.x * weights.x + colour.y * weights.y + colour.z * weights.z < 0.5f ||
        perforation.exposure >= 0.0f;
    colour.x = select(colour.x, clamp(clamp(colour.x * gain, 0.0f, 1.0f), 0.0f, 1.0f), exposed);
    colour.y = select(colour.y, clamp(clamp(colour.y * gain, 0.0f, 1.0f), 0.0f, 1.0f), exposed);
    colour.z = select(colour.z, clamp(clamp(colour.z * gain, 0.0f, 1.0f), 0.0f, 1.0f), exposed);
    colour.w = select(colour.w, clamp(colour.w, 0.0f, 1.0f), exposed);
    *mask = clamp(1.0f - (left_cover + right_cover), 0.0f, 1.0f);
    return colour;
}

// The layer's run of sixteen from `start` in a frame of `size`, and its mask's; past the right
// edge the last texel is repeated.
static inline __attribute__((always_inline)) Texels16
overscan_layer_run16(texture2d_r gate_left, texture2d_r gate_right, texture2d_r gate_top,
                     texture2d_r gate_bottom, texture2d_r perforation_left,
                     texture2d_r perforation_right, __global const overscan_params_t* params,
                     int2 start, int2 size, Texels16* mask) {
    const overscan_pieces_t pieces =
        overscan_pieces(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                        perforation_right, params, size.x, size.y, true);
    float16 m;
    const Texels16 layer = overscan_layer16(
        gate_left, gate_right, gate_top, gate_bottom, perforation_left, perforation_right, &pieces,
        params, min(start.x + run_lanes16(), size.x - 1), start.y, size.x, size.y, &m);
    mask->x = mask->y = mask->z = m;
    mask->w = (float16)(1.0f);
    return layer;
}

// Sixteen texels of a row per work-item.
__kernel __attribute__((flatten)) void
kernel_morvanta_overscan(texture2d_r inTexture, texture2d_w outTexture, texture2d_r gate_left,
                         texture2d_r gate_right, texture2d_r gate_top, texture2d_r gate_bottom,
                         texture2d_r perforation_left, texture2d_r perforation_right,
                         texture2d_w damage_mask, __global const overscan_params_t* params) {
    MVNT_RUN_OR_RETURN(size, start, 16, outTexture);
    Texels16 mask;
    const Texels16 colour =
        overscan_layer_run16(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                             perforation_right, params, start, size, &mask);
    texels16_store(outTexture, colour, size, start.x, start.y);
    texels16_store(damage_mask, mask, size, start.x, start.y);
}

// The layer alone, for a render whose mask is drawn where it is published
// (kernel_morvanta_overscan_mask).
__kernel __attribute__((flatten)) void kernel_morvanta_overscan_frame(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r gate_left, texture2d_r gate_right,
    texture2d_r gate_top, texture2d_r gate_bottom, texture2d_r perforation_left,
    texture2d_r perforation_right, __global const overscan_params_t* params) {
    MVNT_RUN_OR_RETURN(size, start, 16, outTexture);
    Texels16 mask;
    const Texels16 colour =
        overscan_layer_run16(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                             perforation_right, params, start, size, &mask);
    texels16_store(outTexture, colour, size, start.x, start.y);
}

// The mask of a layer of `layer` texels as the gate publishes it: the layer's part of `overlay`
// texels from `layer_origin` on laid over white by kernel_morvanta_overscan_overlay (opaque,
// unflipped, at `offset`), the destination the part of that frame from `origin` on. Only the
// strips are read; sixteen texels of a row per work-item.
__kernel __attribute__((flatten)) void
kernel_morvanta_overscan_mask(texture2d_r inTexture, texture2d_w outTexture, texture2d_r gate_left,
                              texture2d_r gate_right, texture2d_r gate_top, texture2d_r gate_bottom,
                              texture2d_r perforation_left, texture2d_r perforation_right,
                              __global const overscan_params_t* params, int2 layer,
                              int2 layer_origin, int2 overlay, float2 offset, int2 origin) {
    MVNT_RUN_OR_RETURN(size, start, 16, outTexture);
    const overscan_pieces_t pieces =
        overscan_pieces(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                        perforation_right, params, layer.x, layer.y, true);
    const int2 off = convert_int2(offset);
    const overscan_overlay_row_t row = overscan_overlay_row(start.y + origin.y, off.y, overlay.y);
    const int ly = mirrored_index(row.overlay_y, overlay.y) + layer_origin.y;
    const int16 cx = min(start.x + run_lanes16(), size.x - 1) + origin.x - off.x;
    const int16 under = row.inside ? cx >= 0 && cx < overlay.x : (int16)(-1);
    Texels16 strip[2];
    int16 on[2];
    overscan_strips16(perforation_left, perforation_right, &pieces, params,
                      mirrored_index16(cx, overlay.x) + layer_origin.x, ly, strip, on);
    const float16 cover =
        select((float16)(0.0f), strip[0].w, on[0]) + select((float16)(0.0f), strip[1].w, on[1]);
    Texels16 base, m;
    base.x = base.y = base.z = select((float16)(0.0f), (float16)(1.0f), under);
    base.w = (float16)(1.0f);
    m.x = m.y = m.z = clamp(1.0f - cover, 0.0f, 1.0f);
    m.w = (float16)(1.0f);
    texels16_store(outTexture, overscan_overlay_mix16(base, m), size, start.x, start.y);
}
