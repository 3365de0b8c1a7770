// Runs of eight texels along a row, for kernels that take eight per work-item (the host
// dispatches an eighth of the width: Kernel::texels_per_item). The CPU device runs work-items one
// after another, so the per-item cost is spread over eight texels, and rgba32float textures of the
// destination's size are read and written directly, with one format test per run.
#define MVNT_RUN 8

// The texel at gid by an interpolation mode (MVNT_InterpolationMode): the texel itself when the
// sizes agree, else the mode's sample.
static inline float4 interpolated_color(texture2d_r t, int2 size, int2 gid, int mode) {
    switch (mode) {
    case MVNT_Bicubic:
        return bicubic_sampled_color(t, size, gid);
    case MVNT_Smooth_Bicubic:
        return smooth_bicubic_sampled_color(t, size, gid);
    case MVNT_BoxAverage:
        return box_average_sampled_color(t, size, gid);
    default:
        return sampled_color(t, size, gid);
    }
}

// Texels x0 to x0 + 7 of row y as interpolated_color reads them for a destination of `size`;
// past the right edge the last texel is repeated.
static inline void interpolated_run(texture2d_r t, int2 size, int x0, int y, int mode, float4* c) {
    __global const float4* texels = texture_rgba32f_texels(t, size);
    if (texels && x0 + MVNT_RUN <= size.x) {
        for (int i = 0; i < MVNT_RUN; ++i) {
            c[i] = texels[y * size.x + x0 + i];
        }
        return;
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i] = interpolated_color(t, size, (int2)(min(x0 + i, size.x - 1), y), mode);
    }
}

// The run as sampled_color reads it.
static inline void sampled_run(texture2d_r t, int2 size, int x0, int y, float4* c) {
    interpolated_run(t, size, x0, y, MVNT_Bilinear, c);
}

// Writes texels x0 to x0 + 7 of row y of a texture of `size`, leaving out those past the right
// edge.
static inline void write_run(texture2d_w t, int2 size, int x0, int y, const float4* c) {
    __global float4* texels = texture_rgba32f_texels(t, size);
    if (texels && x0 + MVNT_RUN <= size.x) {
        for (int i = 0; i < MVNT_RUN; ++i) {
            texels[y * size.x + x0 + i] = c[i];
        }
        return;
    }
    for (int i = 0; i < MVNT_RUN && x0 + i < size.x; ++i) {
        write_image(t, c[i], (int2)(x0 + i, y));
    }
}

// Where this work-item's run starts.
static inline int2 run_origin(void) {
    return (int2)((int)get_global_id(0) * MVNT_RUN, (int)get_global_id(1));
}

// pow_defined for run kernels whose bases are often 0: a zero base takes its value without the
// built-in, which the fast form leaves it to. Same results.
static inline MVNT_OVERLOAD float4 run_pow(float4 a, float4 b) {
    const float4 x = fmax(a, 0.0f);
    if (mvnt_all(x < INFINITY && fabs(b) < INFINITY)) {
        const float4 at_zero = select(select((float4)(INFINITY), 1.0f, b == 0.0f), 0.0f, b > 0.0f);
        return select(mvnt_exp2_log2_product(b, log2(x)), at_zero, x == 0.0f);
    }
    return pow_defined(a, b);
}

static inline MVNT_OVERLOAD float8 run_pow(float8 a, float8 b) {
    const float8 x = fmax(a, 0.0f);
    if (mvnt_all(x < INFINITY && fabs(b) < INFINITY)) {
        const float8 at_zero = select(select((float8)(INFINITY), 1.0f, b == 0.0f), 0.0f, b > 0.0f);
        return select(mvnt_exp2_log2_product(b, log2(x)), at_zero, x == 0.0f);
    }
    return (float8)(pow_defined(a.lo, b.lo), pow_defined(a.hi, b.hi));
}

// floor() for finite positions far below 2^31: the built-in is a library call on CPU devices.
static inline float run_floor(float v) {
    const float t = (float)(int)v;
    return t > v ? t - 1.0f : t;
}

// The run as sampled_run reads it, cheaper where the texture is smaller (a working texture
// upsampled): the bilinear row pair is found once per run and an rgba32float texture is indexed
// without a format test per read. The arithmetic is sampled_color's, so it rounds alike.
static inline void resampled_run(texture2d_r t, int2 size, int x0, int y, float4* c) {
    const int2 ts = get_texture_dim(t);
    if (ts.x == size.x && ts.y == size.y) {
        sampled_run(t, size, x0, y, c);
        return;
    }
    // The product and the offset stay apart (as in sampled_color): fused they would round
    // differently.
    float fy = texel_axis_coord(y, size.y) * (float)(ts.y - 1);
    fy -= 0.1f;
    const float v = run_floor(fy);
    const float py = fy - v;
    const int row0 = clamp((int)v, 0, ts.y - 1);
    const int row1 = clamp((int)v + 1, 0, ts.y - 1);
    __global const float4* texels = texture_rgba32f_texels(t, ts);
    for (int i = 0; i < MVNT_RUN; ++i) {
        float fx = texel_axis_coord(min(x0 + i, size.x - 1), size.x) * (float)(ts.x - 1);
        fx -= 0.1f;
        const float u = run_floor(fx);
        const float px = fx - u;
        const int col0 = clamp((int)u, 0, ts.x - 1);
        const int col1 = clamp((int)u + 1, 0, ts.x - 1);
        float4 q11, q21, q12, q22;
        if (texels) {
            q11 = texels[row0 * ts.x + col0];
            q21 = texels[row0 * ts.x + col1];
            q12 = texels[row1 * ts.x + col0];
            q22 = texels[row1 * ts.x + col1];
        } else {
            q11 = read_image(t, (int2)(col0, row0));
            q21 = read_image(t, (int2)(col1, row0));
            q12 = read_image(t, (int2)(col0, row1));
            q22 = read_image(t, (int2)(col1, row1));
        }
        c[i] = mix(mix(q11, q21, px), mix(q12, q22, px), py);
    }
}

// The run of an overscan mask, false (nothing read) for the 1 x 1 placeholder of a chain without
// a gate.
static inline bool overscan_run(texture2d_r mask, int2 size, int x0, int y, float4* c) {
    const int2 mask_size = get_texture_dim(mask);
    if (mask_size.x <= 1 || mask_size.y <= 1) {
        return false;
    }
    resampled_run(mask, size, x0, y, c);
    return true;
}

// Texels x0 to x0 + 15 of row y for kernels that take sixteen per work-item: a texture of the
// destination's size by read_image16 (one format test for the sixteen), a smaller one as
// resampled_run reads it; past the right edge the last texel is repeated.
static inline void resampled_run16(texture2d_r t, int2 size, int2 gid, float4* c) {
    const int2 ts = get_texture_dim(t);
    if (ts.x == size.x && ts.y == size.y) {
        read_image16(t, gid, c);
        return;
    }
    resampled_run(t, size, gid.x, gid.y, c);
    resampled_run(t, size, gid.x + MVNT_RUN, gid.y, c + MVNT_RUN);
}

// read_image4_as and write_image4 with an rgba32float texture in memory moved as four aligned
// texels: vload16 and vstore16 of its floats go eight bytes at a time on the CPU device.
static inline __attribute__((always_inline)) float16 read_texels4_as(texture2d_r t, int2 gid,
                                                                     int format) {
    const int2 size = get_texture_dim(t);
    __global const float4* texels = texture_rgba32f_texels(t, size);
    if (format == MVNT_TEXTURE_RGBA32F && texels) {
        __global const float4* p = texels + gid.y * size.x + gid.x;
        return (float16)(p[0], p[1], p[2], p[3]);
    }
    return read_image4_as(t, gid, format);
}

static inline __attribute__((always_inline)) void write_texels4(texture2d_w t, float16 c,
                                                                int2 gid) {
    const int2 size = get_texture_dim(t);
    __global float4* texels = texture_rgba32f_texels(t, size);
    if (texels && gid.x >= 0 && gid.x + 3 < size.x && (uint)gid.y < (uint)size.y) {
        __global float4* p = texels + gid.y * size.x + gid.x;
        p[0] = c.s0123;
        p[1] = c.s4567;
        p[2] = c.s89ab;
        p[3] = c.scdef;
        return;
    }
    write_image4(t, c, gid);
}
