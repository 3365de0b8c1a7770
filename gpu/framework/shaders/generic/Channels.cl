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
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel) || channel_index < 0 || channel_index >= 4) {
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

// The source with each enabled channel replaced by its plane through the curve, in one pass:
// what one_channel_to_image gives channel after channel over a copy of the source.
__kernel void planes_to_image(texture2d_r source, texture2d_w destination,
                              __global const float* plane0, __global const float* plane1,
                              __global const float* plane2, __global const float* plane3,
                              int4 plane_w, int4 plane_h, uint mask, float4 slope, float4 offset,
                              uint4 transform, int direction, int trtype) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    float4 c = sampled_color(source, texel.size, texel.gid);
    PlaneTaps taps;
    int2 tapped = (int2)(-1);
    if (mask & 1u) {
        c.x = channel_curve(plane_value(plane0, (int2)(plane_w.x, plane_h.x), texel.gid, texel.size,
                                        &taps, &tapped),
                            slope.x, offset.x, transform.x, direction, trtype);
    }
    if (mask & 2u) {
        c.y = channel_curve(plane_value(plane1, (int2)(plane_w.y, plane_h.y), texel.gid, texel.size,
                                        &taps, &tapped),
                            slope.y, offset.y, transform.y, direction, trtype);
    }
    if (mask & 4u) {
        c.z = channel_curve(plane_value(plane2, (int2)(plane_w.z, plane_h.z), texel.gid, texel.size,
                                        &taps, &tapped),
                            slope.z, offset.z, transform.z, direction, trtype);
    }
    if (mask & 8u) {
        c.w = channel_curve(plane_value(plane3, (int2)(plane_w.w, plane_h.w), texel.gid, texel.size,
                                        &taps, &tapped),
                            slope.w, offset.w, transform.w, direction, trtype);
    }
    write_image(destination, c, texel.gid);
}
