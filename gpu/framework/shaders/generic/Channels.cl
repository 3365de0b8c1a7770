// Moving one channel of an image to a float plane (in rows) and back, through an optional log
// or power curve per channel. A plane may be smaller than its image; the merge then reads it
// bicubically.

static inline MVNT_OVERLOAD float cubicFilter(float t, float c0, float c1, float c2, float c3) {
    const float w0 = (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
    const float w1 = (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
    const float w2 = (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
    const float w3 = (1.0f / 6.0f) * (t * t * t);
    return c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3;
}

// A plane read clamped to the edge, as image reads are: reading zeros or the neighbouring row
// outside the plane would darken and smear the borders of every merged plane.
static inline float read_channel(__global const float* plane, int2 size, int2 gid) {
    const int2 p = clamp(gid, (int2)(0), size - 1);
    return plane[p.y * size.x + p.x];
}

// tex2D_bicubic on one plane.
static inline float channel_bicubic(__global const float* plane, int2 size, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const float px = floor(x);
    const float py = floor(y);
    const float fx = x - px;
    const float fy = y - py;
    const int2 p = (int2)((int)px, (int)py);
    float rows[4];
    for (int j = -1; j <= 2; ++j) {
        rows[j + 1] = cubicFilter(fx, read_channel(plane, size, p + (int2)(-1, j)),
                                  read_channel(plane, size, p + (int2)(0, j)),
                                  read_channel(plane, size, p + (int2)(1, j)),
                                  read_channel(plane, size, p + (int2)(2, j)));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// The curve at full weight. Not through the faded form: its mix(v, curve, 1) cancels
// catastrophically when v is large (a log curve's forward values reach 10^4 and more).
static inline float channel_curve(float v, float slope, float offset, uint transform, int direction,
                                  int trtype) {
    if (transform == 0u) {
        return v;
    }
    if (trtype == MVNT_pow_linear) {
        return linear_pow(v, slope, offset, (MVNT_TransformDirection)direction);
    }
    return linear_log(v, slope, offset, (MVNT_TransformDirection)direction);
}

static inline float channel_component(float4 c, int index) {
    switch (index) {
    case 0:
        return c.x;
    case 1:
        return c.y;
    case 2:
        return c.z;
    default:
        return c.w;
    }
}

static inline float4 with_component(float4 c, int index, float v) {
    switch (index) {
    case 0:
        c.x = v;
        break;
    case 1:
        c.y = v;
        break;
    case 2:
        c.z = v;
        break;
    default:
        c.w = v;
        break;
    }
    return c;
}

__kernel void image_to_one_channel(texture2d_r source, __global float* channel, int channel_w,
                                   int channel_h, int channel_index, float slope, float offset,
                                   uint transform, int direction, int trtype) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= channel_w || gid.y >= channel_h || channel_index < 0 || channel_index >= 4) {
        return;
    }
    const float4 c = sampled_color(source, (int2)(channel_w, channel_h), gid);
    const float v = channel_component(c, channel_index);
    channel[gid.y * channel_w + gid.x] =
        channel_curve(v, slope, offset, transform, direction, trtype);
}

// `source` holds what the destination held before: the other three channels pass through.
__kernel void one_channel_to_image(texture2d_r source, texture2d_w destination,
                                   __global const float* channel, int channel_w, int channel_h,
                                   int channel_index, float slope, float offset, uint transform,
                                   int direction, int trtype) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    if (channel_index < 0 || channel_index >= 4) {
        return;
    }
    const float4 c = read_image(source, texel.gid);
    const int2 plane = (int2)(channel_w, channel_h);
    float v;
    if (channel_w == texel.size.x && channel_h == texel.size.y) {
        v = channel[texel.gid.y * channel_w + texel.gid.x];
    } else {
        const float2 p = convert_float2(texel.gid * plane) / convert_float2(texel.size);
        v = channel_bicubic(channel, plane, p.x, p.y);
    }
    v = channel_curve(v, slope, offset, transform, direction, trtype);
    write_image(destination, with_component(c, channel_index, v), texel.gid);
}

// Every enabled channel (bit i of `mask`) into its plane in one read of the source: the planes
// share one size. A plane whose bit is clear is bound for form's sake and not written.
__kernel void image_to_planes(texture2d_r source, __global float* plane0, __global float* plane1,
                              __global float* plane2, __global float* plane3, int plane_w,
                              int plane_h, uint mask, float4 slope, float4 offset, uint4 transform,
                              int direction, int trtype) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= plane_w || gid.y >= plane_h) {
        return;
    }
    const float4 c = sampled_color(source, (int2)(plane_w, plane_h), gid);
    const int at = gid.y * plane_w + gid.x;
    if (mask & 1u) {
        plane0[at] = channel_curve(c.x, slope.x, offset.x, transform.x, direction, trtype);
    }
    if (mask & 2u) {
        plane1[at] = channel_curve(c.y, slope.y, offset.y, transform.y, direction, trtype);
    }
    if (mask & 4u) {
        plane2[at] = channel_curve(c.z, slope.z, offset.z, transform.z, direction, trtype);
    }
    if (mask & 8u) {
        plane3[at] = channel_curve(c.w, slope.w, offset.w, transform.w, direction, trtype);
    }
}

// channel_bicubic's reads and weights at one position, shared by planes of one size: the rows
// are offsets into the plane, clamped to the edge like the reads.
typedef struct {
    int4 columns;
    int4 rows;
    float4 wx;
    float4 wy;
} PlaneTaps;

static inline float4 cubic_weights(float t) {
    return (float4)((1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f),
                    (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f),
                    (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f),
                    (1.0f / 6.0f) * (t * t * t));
}

static inline __attribute__((always_inline)) PlaneTaps plane_taps(int2 size, int2 gid,
                                                                  int2 destination) {
    const float2 p = convert_float2(gid * size) / convert_float2(destination) - 0.1f;
    const float2 corner = floor(p);
    const int2 at = convert_int2(corner);
    PlaneTaps taps;
    taps.columns = clamp(at.x + (int4)(-1, 0, 1, 2), 0, size.x - 1);
    taps.rows = clamp(at.y + (int4)(-1, 0, 1, 2), 0, size.y - 1) * size.x;
    taps.wx = cubic_weights(p.x - corner.x);
    taps.wy = cubic_weights(p.y - corner.y);
    return taps;
}

static inline float plane_row(__global const float* row, const PlaneTaps* taps) {
    return row[taps->columns.x] * taps->wx.x + row[taps->columns.y] * taps->wx.y +
           row[taps->columns.z] * taps->wx.z + row[taps->columns.w] * taps->wx.w;
}

static inline __attribute__((always_inline)) float tapped_plane(__global const float* plane,
                                                                const PlaneTaps* taps) {
    return plane_row(plane + taps->rows.x, taps) * taps->wy.x +
           plane_row(plane + taps->rows.y, taps) * taps->wy.y +
           plane_row(plane + taps->rows.z, taps) * taps->wy.z +
           plane_row(plane + taps->rows.w, taps) * taps->wy.w;
}

// A plane's value at a destination texel: itself at the destination's size, else bicubic. The
// taps are worked out again only for a plane of another size than the last.
static inline __attribute__((always_inline)) float plane_value(__global const float* plane,
                                                               int2 plane_size, int2 gid, int2 size,
                                                               PlaneTaps* taps, int2* tapped) {
    if (plane_size.x == size.x && plane_size.y == size.y) {
        return plane[gid.y * plane_size.x + gid.x];
    }
    if (tapped->x != plane_size.x || tapped->y != plane_size.y) {
        *taps = plane_taps(plane_size, gid, size);
        *tapped = plane_size;
    }
    return tapped_plane(plane, taps);
}

// One texel of planes_to_image.
static inline void planes_texel(texture2d_r source, texture2d_w destination,
                                __global const float* plane0, __global const float* plane1,
                                __global const float* plane2, __global const float* plane3,
                                int4 plane_w, int4 plane_h, uint mask, float4 slope, float4 offset,
                                uint4 transform, int direction, int trtype, int2 gid, int2 size) {
    float4 c = sampled_color(source, size, gid);
    PlaneTaps taps;
    int2 tapped = (int2)(-1);
    if (mask & 1u) {
        c.x = channel_curve(
            plane_value(plane0, (int2)(plane_w.x, plane_h.x), gid, size, &taps, &tapped), slope.x,
            offset.x, transform.x, direction, trtype);
    }
    if (mask & 2u) {
        c.y = channel_curve(
            plane_value(plane1, (int2)(plane_w.y, plane_h.y), gid, size, &taps, &tapped), slope.y,
            offset.y, transform.y, direction, trtype);
    }
    if (mask & 4u) {
        c.z = channel_curve(
            plane_value(plane2, (int2)(plane_w.z, plane_h.z), gid, size, &taps, &tapped), slope.z,
            offset.z, transform.z, direction, trtype);
    }
    if (mask & 8u) {
        c.w = channel_curve(
            plane_value(plane3, (int2)(plane_w.w, plane_h.w), gid, size, &taps, &tapped), slope.w,
            offset.w, transform.w, direction, trtype);
    }
    write_image(destination, c, gid);
}

// Texels along x one work-item of planes_to_image carries when `run` (argument 14) asks for
// more than one. The device runs work-items one after another, so the sixteen go through vector
// lanes, each with the single texel's arithmetic.
#define PLANES_RUN 16

// plane_taps of the sixteen texels of a run, one lane each; the rows are shared.
typedef struct {
    int16 c0;
    int16 c1;
    int16 c2;
    int16 c3;
    int4 rows;
    float16 wx0;
    float16 wx1;
    float16 wx2;
    float16 wx3;
    float4 wy;
} PlaneTaps16;

static inline __attribute__((always_inline)) PlaneTaps16 plane_taps16(int2 size, int2 gid,
                                                                      int2 destination) {
    const int16 gx = (int16)(gid.x) + (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const float16 px = convert_float16(gx * size.x) / (float16)((float)destination.x) - 0.1f;
    const float py = (float)(gid.y * size.y) / (float)destination.y - 0.1f;
    const float16 cx = floor(px);
    const float cy = floor(py);
    const int16 ax = convert_int16(cx);
    PlaneTaps16 taps;
    taps.c0 = clamp(ax - 1, 0, size.x - 1);
    taps.c1 = clamp(ax, 0, size.x - 1);
    taps.c2 = clamp(ax + 1, 0, size.x - 1);
    taps.c3 = clamp(ax + 2, 0, size.x - 1);
    taps.rows = clamp((int)cy + (int4)(-1, 0, 1, 2), 0, size.y - 1) * size.x;
    const float16 t = px - cx;
    taps.wx0 = (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
    taps.wx1 = (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
    taps.wx2 = (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
    taps.wx3 = (1.0f / 6.0f) * (t * t * t);
    taps.wy = cubic_weights(py - cy);
    return taps;
}

static inline __attribute__((always_inline)) float16 plane_gather(__global const float* row,
                                                                  int16 c) {
    return (float16)(row[c.s0], row[c.s1], row[c.s2], row[c.s3], row[c.s4], row[c.s5], row[c.s6],
                     row[c.s7], row[c.s8], row[c.s9], row[c.sa], row[c.sb], row[c.sc], row[c.sd],
                     row[c.se], row[c.sf]);
}

static inline __attribute__((always_inline)) float16 plane_row16(__global const float* row,
                                                                 PlaneTaps16 taps) {
    return plane_gather(row, taps.c0) * taps.wx0 + plane_gather(row, taps.c1) * taps.wx1 +
           plane_gather(row, taps.c2) * taps.wx2 + plane_gather(row, taps.c3) * taps.wx3;
}

static inline __attribute__((always_inline)) float16 tapped_plane16(__global const float* plane,
                                                                    PlaneTaps16 taps) {
    return plane_row16(plane + taps.rows.x, taps) * taps.wy.x +
           plane_row16(plane + taps.rows.y, taps) * taps.wy.y +
           plane_row16(plane + taps.rows.z, taps) * taps.wy.z +
           plane_row16(plane + taps.rows.w, taps) * taps.wy.w;
}

// plane_value for the run, with the taps of planes of `tapped` size worked out once.
static inline __attribute__((always_inline)) float16 plane_value16(__global const float* plane,
                                                                   int2 plane_size, int2 gid,
                                                                   int2 size, PlaneTaps16 taps,
                                                                   int2 tapped) {
    if (plane_size.x == size.x && plane_size.y == size.y) {
        return vload16(0, plane + gid.y * plane_size.x + gid.x);
    }
    if (tapped.x != plane_size.x || tapped.y != plane_size.y) {
        return tapped_plane16(plane, plane_taps16(plane_size, gid, size));
    }
    return tapped_plane16(plane, taps);
}

static inline __attribute__((always_inline)) float16
channel_curve16(float16 v, float slope, float offset, uint transform, int direction, int trtype) {
    if (transform == 0u) {
        return v;
    }
    return (float16)(channel_curve(v.s0, slope, offset, transform, direction, trtype),
                     channel_curve(v.s1, slope, offset, transform, direction, trtype),
                     channel_curve(v.s2, slope, offset, transform, direction, trtype),
                     channel_curve(v.s3, slope, offset, transform, direction, trtype),
                     channel_curve(v.s4, slope, offset, transform, direction, trtype),
                     channel_curve(v.s5, slope, offset, transform, direction, trtype),
                     channel_curve(v.s6, slope, offset, transform, direction, trtype),
                     channel_curve(v.s7, slope, offset, transform, direction, trtype),
                     channel_curve(v.s8, slope, offset, transform, direction, trtype),
                     channel_curve(v.s9, slope, offset, transform, direction, trtype),
                     channel_curve(v.sa, slope, offset, transform, direction, trtype),
                     channel_curve(v.sb, slope, offset, transform, direction, trtype),
                     channel_curve(v.sc, slope, offset, transform, direction, trtype),
                     channel_curve(v.sd, slope, offset, transform, direction, trtype),
                     channel_curve(v.se, slope, offset, transform, direction, trtype),
                     channel_curve(v.sf, slope, offset, transform, direction, trtype));
}

// Channel `ch` of texels 4g .. 4g + 3 of a run (four texels of four channels in `c`) replaced
// by lanes 4g .. 4g + 3 of `v`.
#define PLANES_LANE(l, g, ch) (((l)&3) == (ch) ? 16 + 4 * (g) + ((l) >> 2) : (l))
#define PLANES_MERGE(c, v, g, ch)                                                                  \
    shuffle2((c), (v),                                                                             \
             (uint16)(PLANES_LANE(0, g, ch), PLANES_LANE(1, g, ch), PLANES_LANE(2, g, ch),         \
                      PLANES_LANE(3, g, ch), PLANES_LANE(4, g, ch), PLANES_LANE(5, g, ch),         \
                      PLANES_LANE(6, g, ch), PLANES_LANE(7, g, ch), PLANES_LANE(8, g, ch),         \
                      PLANES_LANE(9, g, ch), PLANES_LANE(10, g, ch), PLANES_LANE(11, g, ch),       \
                      PLANES_LANE(12, g, ch), PLANES_LANE(13, g, ch), PLANES_LANE(14, g, ch),      \
                      PLANES_LANE(15, g, ch)))

typedef struct {
    float16 t0;
    float16 t1;
    float16 t2;
    float16 t3;
} PlanesRun;

#define PLANES_CHANNEL(ch, plane, comp)                                                            \
    if (mask & (1u << ch)) {                                                                       \
        const float16 v = channel_curve16(                                                         \
            plane_value16(plane, (int2)(plane_w.comp, plane_h.comp), gid, size, taps, tapped),     \
            slope.comp, offset.comp, transform.comp, direction, trtype);                           \
        c.t0 = PLANES_MERGE(c.t0, v, 0, ch);                                                       \
        c.t1 = PLANES_MERGE(c.t1, v, 1, ch);                                                       \
        c.t2 = PLANES_MERGE(c.t2, v, 2, ch);                                                       \
        c.t3 = PLANES_MERGE(c.t3, v, 3, ch);                                                       \
    }

// The source with each enabled channel replaced by its plane through the curve, in one pass:
// what one_channel_to_image gives channel after channel over a copy of the source.
__kernel void planes_to_image(texture2d_r source, texture2d_w destination,
                              __global const float* plane0, __global const float* plane1,
                              __global const float* plane2, __global const float* plane3,
                              int4 plane_w, int4 plane_h, uint mask, float4 slope, float4 offset,
                              uint4 transform, int direction, int trtype, int run) {
    const int2 size = get_texture_dim(destination);
    run = run == PLANES_RUN ? run : 1;
    const int2 gid = (int2)(get_global_id(0) * run, get_global_id(1));
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    const int2 source_size = get_texture_dim(source);
    // Runs whole inside the destination that read the source texel for texel, from texels in
    // memory: on images the reads are the device's own, one by one.
    if (run == 1 || gid.x + PLANES_RUN > size.x || source_size.x != size.x ||
        source_size.y != size.y || get_texture_format(source) < 0) {
        for (int k = 0; k < run && gid.x + k < size.x; ++k) {
            planes_texel(source, destination, plane0, plane1, plane2, plane3, plane_w, plane_h,
                         mask, slope, offset, transform, direction, trtype, gid + (int2)(k, 0),
                         size);
        }
        return;
    }
    PlanesRun c;
    c.t0 = read_image4(source, gid);
    c.t1 = read_image4(source, gid + (int2)(4, 0));
    c.t2 = read_image4(source, gid + (int2)(8, 0));
    c.t3 = read_image4(source, gid + (int2)(12, 0));
    // Planes share one size as a rule: the first plane's taps serve the others of its size.
    const int first = mask & 1u ? 0 : mask & 2u ? 1 : mask & 4u ? 2 : 3;
    const int2 tapped = (int2)(first == 0   ? plane_w.x
                               : first == 1 ? plane_w.y
                               : first == 2 ? plane_w.z
                                            : plane_w.w,
                               first == 0   ? plane_h.x
                               : first == 1 ? plane_h.y
                               : first == 2 ? plane_h.z
                                            : plane_h.w);
    const PlaneTaps16 taps = plane_taps16(max(tapped, (int2)(1)), gid, size);
    PLANES_CHANNEL(0, plane0, x)
    PLANES_CHANNEL(1, plane1, y)
    PLANES_CHANNEL(2, plane2, z)
    PLANES_CHANNEL(3, plane3, w)
    write_image4(destination, c.t0, gid);
    write_image4(destination, c.t1, gid + (int2)(4, 0));
    write_image4(destination, c.t2, gid + (int2)(8, 0));
    write_image4(destination, c.t3, gid + (int2)(12, 0));
}
