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

// The layer's run from `start` in a frame of `size`, and its mask's where `mask` is given:
// rgba32float pieces are indexed without a format test per read.
static inline void overscan_layer_run(texture2d_r gate_left, texture2d_r gate_right,
                                      texture2d_r gate_top, texture2d_r gate_bottom,
                                      texture2d_r perforation_left, texture2d_r perforation_right,
                                      __global const overscan_params_t* params, int2 start,
                                      int2 size, float4* colour, float4* mask) {
    const overscan_pieces_t pieces =
        overscan_pieces(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                        perforation_right, params, size.x, size.y, true);
    const float gain = exp2(params->perforation.exposure);
    for (int i = 0; i < MVNT_RUN; ++i) {
        float m;
        colour[i] = overscan_layer_texel(gate_left, gate_right, gate_top, gate_bottom,
                                         perforation_left, perforation_right, &pieces, params, gain,
                                         min(start.x + i, size.x - 1), start.y, size.x, size.y, &m);
        if (mask) {
            mask[i] = (float4)(m, m, m, 1.0f);
        }
    }
}

// Runs of texels (texel_runs.cl).
__kernel void kernel_morvanta_overscan(texture2d_r inTexture, texture2d_w outTexture,
                                       texture2d_r gate_left, texture2d_r gate_right,
                                       texture2d_r gate_top, texture2d_r gate_bottom,
                                       texture2d_r perforation_left, texture2d_r perforation_right,
                                       texture2d_w damage_mask,
                                       __global const overscan_params_t* params) {
    const int2 size = get_texture_dim(outTexture);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
    float4 colour[MVNT_RUN];
    float4 mask[MVNT_RUN];
    overscan_layer_run(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                       perforation_right, params, start, size, colour, mask);
    write_run(outTexture, size, start.x, start.y, colour);
    write_run(damage_mask, size, start.x, start.y, mask);
}

// The layer alone, for a render whose mask is drawn where it is published
// (kernel_morvanta_overscan_mask).
__kernel void kernel_morvanta_overscan_frame(texture2d_r inTexture, texture2d_w outTexture,
                                             texture2d_r gate_left, texture2d_r gate_right,
                                             texture2d_r gate_top, texture2d_r gate_bottom,
                                             texture2d_r perforation_left,
                                             texture2d_r perforation_right,
                                             __global const overscan_params_t* params) {
    const int2 size = get_texture_dim(outTexture);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
    float4 colour[MVNT_RUN];
    overscan_layer_run(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                       perforation_right, params, start, size, colour, 0);
    write_run(outTexture, size, start.x, start.y, colour);
}

// The mask of a layer of `layer` texels as the gate publishes it: the layer's part of `overlay`
// texels from `layer_origin` on laid over white by kernel_morvanta_overscan_overlay (opaque,
// unflipped, at `offset`), the destination the part of that frame from `origin` on. Only the
// strips are read.
__kernel void
kernel_morvanta_overscan_mask(texture2d_r inTexture, texture2d_w outTexture, texture2d_r gate_left,
                              texture2d_r gate_right, texture2d_r gate_top, texture2d_r gate_bottom,
                              texture2d_r perforation_left, texture2d_r perforation_right,
                              __global const overscan_params_t* params, int2 layer,
                              int2 layer_origin, int2 overlay, float2 offset, int2 origin) {
    const int2 size = get_texture_dim(outTexture);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
    const overscan_pieces_t pieces =
        overscan_pieces(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                        perforation_right, params, layer.x, layer.y, true);
    const int2 off = convert_int2(offset);
    const overscan_overlay_row_t row = overscan_overlay_row(start.y + origin.y, off.y, overlay.y);
    const int ly = mirrored_index(row.overlay_y, overlay.y) + layer_origin.y;
    const float4 white = (float4)(1.0f);
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int cx = min(start.x + i, size.x - 1) + origin.x - off.x;
        const bool under = !row.inside || (cx >= 0 && cx < overlay.x);
        const int lx = mirrored_index(cx, overlay.x) + layer_origin.x;
        float4 strip[2];
        const int2 covered =
            overscan_strips(perforation_left, perforation_right, &pieces, params, lx, ly, strip);
        const float cover =
            (covered.x != 0 ? strip[0].w : 0.0f) + (covered.y != 0 ? strip[1].w : 0.0f);
        const float m = clamp(1.0f - cover, 0.0f, 1.0f);
        out[i] = overscan_overlay_mix(under ? white : (float4)(0.0f, 0.0f, 0.0f, 1.0f),
                                      (float4)(m, m, m, 1.0f), 1.0f);
    }
    write_run(outTexture, size, start.x, start.y, out);
}
