// Vignette: an elliptical gradient in exposure stops laid out in full-frame coordinates, so that
// a viewport or a tile shows the part of the vignette the whole frame has there.

// What every texel of a dispatch shares.
typedef struct {
    float2 rmin;
    float2 size;
    float2 scale;
    float2 centre;
    float rh;
    float full_height;
    float shift;
} vignette_frame_t;

static inline vignette_frame_t vignette_frame(int2 dim, float2 center_point, float ratio,
                                              int gate_height, int gate_border_y, float2 roi_min,
                                              float2 roi_max) {
    vignette_frame_t f;
    f.rmin = roi_min;
    float2 rmax = roi_max;
    f.size = rmax - f.rmin;
    if (f.size.x <= 0.0f || f.size.y <= 0.0f || f.rmin.x < 0.0f || f.rmin.y < 0.0f ||
        rmax.x > 1.0f || rmax.y > 1.0f) {
        f.rmin = (float2)(0.0f);
        f.size = (float2)(1.0f);
    }
    const float rw = fmax(f.size.x, 1e-8f);
    f.rh = fmax(f.size.y, 1e-8f);
    const float w = (float)dim.x;
    const float h = (float)dim.y;
    // Distances count in frame heights on both axes.
    const float sx = f.rh * w / fmax(rw * h, 1e-8f);
    const float2 ellipse =
        ratio < 0.0f ? (float2)(1.0f, 1.0f - ratio) : (float2)(1.0f + ratio, 1.0f);
    f.scale = (float2)(sx, 1.0f) * ellipse;
    f.centre = center_point * f.scale;
    f.full_height = h / f.rh;
    f.shift = (float)(gate_height + gate_border_y) / fmax(f.full_height, 1e-8f) * f.scale.y;
    return f;
}

// The centre for the texels of row `row`: the gate shift, inert while the gate arguments are 0.
static inline float2 vignette_row_centre(const vignette_frame_t* f, int row, int gate_height,
                                         int gate_offset_y) {
    const float y = ((float)row + 0.5f) / f->rh + f->rmin.y * f->full_height;
    float2 centre = f->centre;
    if (y < (float)gate_offset_y) {
        centre.y -= f->shift;
    } else if (y >= (float)(gate_height + gate_offset_y)) {
        centre.y += f->shift;
    }
    return centre;
}

static inline float4 vignette_apply(float4 c, float k, float gain, float opacity) {
    const float3 rgb = c.xyz + (c.xyz * gain - c.xyz) * k;
    return blend(c, (float4)(rgb, c.w), MVNT_Normal, opacity);
}

// Texel gid of a destination of `dim` texels: the per-texel form the run kernel is tested
// against.
static inline float4 vignette_texel(texture2d_r source, int2 dim, int2 gid, float2 center_point,
                                    float start_point, float end_point, float exposure, float ratio,
                                    float opacity, int gate_height, int gate_offset_y,
                                    int gate_border_y, float2 roi_min, float2 roi_max) {
    const float4 c = sampled_color(source, dim, gid);
    const vignette_frame_t f =
        vignette_frame(dim, center_point, ratio, gate_height, gate_border_y, roi_min, roi_max);
    const float2 p = convert_float2(gid) + 0.5f;
    const float2 frame = f.rmin + p / convert_float2(dim) * f.size;
    const float2 centre = vignette_row_centre(&f, gid.y, gate_height, gate_offset_y);
    const float k = smoothstep(start_point, end_point, distance(frame * f.scale, centre));
    return vignette_apply(c, k, exp2(exposure), opacity);
}

// Runs of texels (texel_runs.cl), the distances in vector lanes.
__kernel void kernel_vignette(texture2d_r source, texture2d_w destination, float2 center_point,
                              float start_point, float end_point, float exposure, float ratio,
                              float opacity, int gate_height, int gate_offset_y, int gate_border_y,
                              int gate_left, int gate_right, float2 roi_min, float2 roi_max) {
    MVNT_RUN_OR_RETURN(dim, start, MVNT_RUN, destination);
    float4 c[MVNT_RUN];
    sampled_run(source, dim, start.x, start.y, c);
    const vignette_frame_t f =
        vignette_frame(dim, center_point, ratio, gate_height, gate_border_y, roi_min, roi_max);
    const float2 centre = vignette_row_centre(&f, start.y, gate_height, gate_offset_y);
    const float py = (float)start.y + 0.5f;
    const float dy = (f.rmin.y + py / (float)dim.y * f.size.y) * f.scale.y - centre.y;
    const float8 px =
        (float8)((float)start.x) + (float8)(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
    const float8 dx = (f.rmin.x + px / (float)dim.x * f.size.x) * f.scale.x - centre.x;
    const float8 k = smoothstep(start_point, end_point, sqrt(dx * dx + dy * dy));
    const float ks[MVNT_RUN] = {k.s0, k.s1, k.s2, k.s3, k.s4, k.s5, k.s6, k.s7};
    const float gain = exp2(exposure);
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        out[i] = vignette_apply(c[i], ks[i], gain, opacity);
    }
    write_run(destination, dim, start.x, start.y, out);
}

// The vignette drawn on a placed picture with the gate's frame laid over it (opaque, unflipped),
// texel g of the frame: what kernel_vignette into a texture of the picture's size and then
// kernel_morvanta_overscan_overlay give, and the per-texel form of the run kernel below.
static inline float4 vignette_framed_texel(texture2d_r source, texture2d_r overlay, int2 g,
                                           float2 center_point, float start_point, float end_point,
                                           float exposure, float ratio, float opacity,
                                           float2 offset) {
    const int2 frame = get_texture_dim(source);
    const int2 overlay_size = get_texture_dim(overlay);
    int2 source_at, at;
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (overscan_overlay_reads(overlay_size, 0u, 0u, offset, g, &source_at, &at)) {
        // The overlay's read of the vignetted picture mirrors outside it.
        source_at =
            (int2)(mirrored_index(source_at.x, frame.x), mirrored_index(source_at.y, frame.y));
        base = vignette_texel(source, frame, source_at, center_point, start_point, end_point,
                              exposure, ratio, opacity, 0, 0, 0, (float2)(0.0f), (float2)(1.0f));
    }
    return overscan_overlay_mix(base, read_texel_centre(overlay, at, overlay_size), 1.0f);
}

// Sixteen texels of a row per work-item of the part of the frame from `origin` on, as
// kernel_morvanta_overscan_overlay writes them, in channel vectors; the frame is the source's
// size. One pass where the vignette and the overlay took two.
__kernel __attribute__((flatten)) void
kernel_vignette_framed(texture2d_r source, texture2d_w destination, texture2d_r overlay,
                       float2 center_point, float start_point, float end_point, float exposure,
                       float ratio, float opacity, float2 offset, int2 origin) {
    MVNT_RUN_OR_RETURN(size, start, 16, destination);
    const int2 frame = get_texture_dim(source);
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 off = convert_int2(offset);
    const overscan_overlay_row_t row =
        overscan_overlay_row(start.y + origin.y, off.y, overlay_size.y);
    const int oy = mirrored_index(row.overlay_y, overlay_size.y);
    const int sy = mirrored_index(row.source_y, frame.y);

    const vignette_frame_t f =
        vignette_frame(frame, center_point, ratio, 0, 0, (float2)(0.0f), (float2)(1.0f));
    const float2 centre = vignette_row_centre(&f, sy, 0, 0);
    const float dy =
        (f.rmin.y + ((float)sy + 0.5f) / (float)frame.y * f.size.y) * f.scale.y - centre.y;
    // Past the right edge the last texel is repeated and not written.
    const int16 gx = min(start.x + run_lanes16(), size.x - 1) + origin.x;
    // Inside the frame but for a region reaching past it, which mirrors.
    const int16 sx = mirrored_index16(gx, frame.x);
    const float16 px = convert_float16(sx) + 0.5f;
    const float16 dx = (f.rmin.x + px / (float)frame.x * f.size.x) * f.scale.x - centre.x;
    const float16 k = smoothstep(start_point, end_point, sqrt(dx * dx + dy * dy));
    const int16 cx = gx - off.x;
    const int16 under = row.inside ? cx >= 0 && cx < overlay_size.x : (int16)(-1);

    const Texels16 c =
        texels16_gathered(source, texture_rgba32f_texels(source, frame), frame.x, sy, sx);
    const float gain = exp2(exposure);
    // vignette_apply in channel vectors.
    Texels16 base = blend_normal16(c, c.x + (c.x * gain - c.x) * k, c.y + (c.y * gain - c.y) * k,
                                   c.z + (c.z * gain - c.z) * k, opacity);
    base.x = select((float16)(0.0f), base.x, under);
    base.y = select((float16)(0.0f), base.y, under);
    base.z = select((float16)(0.0f), base.z, under);
    base.w = select((float16)(1.0f), base.w, under);
    const Texels16 ov = texels16_gathered(overlay, texture_rgba32f_texels(overlay, overlay_size),
                                          overlay_size.x, oy, mirrored_index16(cx, overlay_size.x));
    texels16_store(destination, overscan_overlay_mix16(base, ov), size, start.x, start.y);
}
