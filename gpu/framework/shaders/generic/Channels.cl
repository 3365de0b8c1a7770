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
