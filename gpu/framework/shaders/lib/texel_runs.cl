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

// The bilinear row pair of destination row y (size: the destination's) over a texture of `ts`
// texels, and the weight of the second row, with sampled_color's arithmetic.
typedef struct {
    int row0;
    int row1;
    float py;
} ResampledRows;

static inline ResampledRows resampled_rows(int2 ts, int2 size, int y) {
    // The product and the offset stay apart (as in sampled_color): fused they would round
    // differently.
    float fy = texel_axis_coord(y, size.y) * (float)(ts.y - 1);
    fy -= 0.1f;
    const float v = run_floor(fy);
    ResampledRows rows;
    rows.py = fy - v;
    rows.row0 = clamp((int)v, 0, ts.y - 1);
    rows.row1 = clamp((int)v + 1, 0, ts.y - 1);
    return rows;
}

// Destination column x on the row pair found once per run: the four taps, indexed in `texels`
// where the texture is rgba32float (texture_rgba32f_texels), mixed as sampled_color mixes them.
static inline __attribute__((always_inline)) float4 resampled_texel(texture2d_r t,
                                                                    __global const float4* texels,
                                                                    int2 ts, int2 size, int x,
                                                                    ResampledRows rows) {
    float fx = texel_axis_coord(min(x, size.x - 1), size.x) * (float)(ts.x - 1);
    fx -= 0.1f;
    const float u = run_floor(fx);
    const float px = fx - u;
    const int col0 = clamp((int)u, 0, ts.x - 1);
    const int col1 = clamp((int)u + 1, 0, ts.x - 1);
    float4 q11, q21, q12, q22;
    if (texels) {
        q11 = texels[rows.row0 * ts.x + col0];
        q21 = texels[rows.row0 * ts.x + col1];
        q12 = texels[rows.row1 * ts.x + col0];
        q22 = texels[rows.row1 * ts.x + col1];
    } else {
        q11 = read_image(t, (int2)(col0, rows.row0));
        q21 = read_image(t, (int2)(col1, rows.row0));
        q12 = read_image(t, (int2)(col0, rows.row1));
        q22 = read_image(t, (int2)(col1, rows.row1));
    }
    return mix(mix(q11, q21, px), mix(q12, q22, px), rows.py);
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
    const ResampledRows rows = resampled_rows(ts, size, y);
    __global const float4* texels = texture_rgba32f_texels(t, ts);
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i] = resampled_texel(t, texels, ts, size, x0 + i, rows);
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

// Expands M(lane, index) for the sixteen lanes of a float16, for per-lane steps written out
// rather than looped: the CPU device splits a kernel at a loop and keeps what lives across it,
// private arrays too, for every work-item of a group.
// clang-format off
#define MVNT_LANES16(M)                                                                            \
    M(s0, 0) M(s1, 1) M(s2, 2) M(s3, 3) M(s4, 4) M(s5, 5) M(s6, 6) M(s7, 7)                        \
    M(s8, 8) M(s9, 9) M(sa, 10) M(sb, 11) M(sc, 12) M(sd, 13) M(se, 14) M(sf, 15)
// clang-format on

// The texels of a 3D rgba32float buffer texture (its header, then the texels from 16 bytes on),
// null for other formats and for images. An overload rather than a test of the storage: this
// file is expanded before the device's compiler sees which storage the program is built for.
static inline MVNT_OVERLOAD __global const float* texture3d_rgba32f_texels(__global const void* t) {
    return ((__global const int*)t)[3] == MVNT_TEXTURE_RGBA32F ? (__global const float*)t + 4 : 0;
}

static inline MVNT_OVERLOAD __global const float* texture3d_rgba32f_texels(read_only image3d_t t) {
    (void)t;
    return 0;
}

// One axis of sixteen filtered reads (normalised coordinates, linear, mirrored repeat) over n
// texels, with the sampler arithmetic of the texture layer: the two texels' indices, clamped to
// the texture, and the second's weight. NaN lands on an edge.
static inline __attribute__((always_inline)) void filtered_axis16(float16 c, int n, int16* i0,
                                                                  int16* i1, float16* a) {
    float16 u = fmax(fmin(c, 1.0e5f), -1.0e5f);
    const float16 folded = 0.5f * u + 0.5f;
    float16 t = convert_float16(convert_int16(folded));
    u = fabs(u - 2.0f * select(t, t - 1.0f, t > folded));
    u *= (float)n;
    const float16 v = u - 0.5f;
    t = convert_float16(convert_int16(v));
    const float16 f = select(t, t - 1.0f, t > v);
    *a = v - f;
    const int16 i = convert_int16(f);
    *i0 = clamp(i, (int16)(0), (int16)(n - 1));
    *i1 = clamp(i + 1, (int16)(0), (int16)(n - 1));
}

// One filtered read for the lanes of sample_texture16_filtered that no paired load takes: a call,
// so that a flattened kernel does not carry sixteen copies of the sampler.
static __attribute__((noinline)) float4 sample_texture_filtered_lane(texture3d_r t, float x,
                                                                     float y, float z) {
    return sample_texture(t, MVNT_SAMPLER_FILTERED, (float3)(x, y, z));
}

// Sixteen filtered reads (MVNT_SAMPLER_FILTERED) of a 3D texture at coordinates given as x, y and
// z planes, as red, green and blue planes: sample_texture's reads within rounding. An rgba32float
// buffer at least two texels wide loads each read's two x-neighbours as one 8-float vector, four
// loads instead of eight; at an edge the pair is moved inward and weighted onto the edge texel.
static inline __attribute__((always_inline)) void
sample_texture16_filtered(texture3d_r t, float16 cx, float16 cy, float16 cz, float16* red,
                          float16* green, float16* blue) {
#define MVNT_FILTERED_PLANES                                                                       \
    const float16 q0 = (float16)(r0, r1, r2, r3);                                                  \
    const float16 q1 = (float16)(r4, r5, r6, r7);                                                  \
    const float16 q2 = (float16)(r8, r9, r10, r11);                                                \
    const float16 q3 = (float16)(r12, r13, r14, r15);                                              \
    *red = (float16)(q0.s048c, q1.s048c, q2.s048c, q3.s048c);                                      \
    *green = (float16)(q0.s159d, q1.s159d, q2.s159d, q3.s159d);                                    \
    *blue = (float16)(q0.s26ae, q1.s26ae, q2.s26ae, q3.s26ae);
    __global const float* p = texture3d_rgba32f_texels(t);
    const int w = get_texture_width(t);
    if (p && w >= 2) {
        const int h = get_texture_height(t);
        int16 x0, x1, y0, y1, z0, z1;
        float16 ax, ay, az;
        filtered_axis16(cx, w, &x0, &x1, &ax);
        filtered_axis16(cy, h, &y0, &y1, &ay);
        filtered_axis16(cz, get_texture_depth(t), &z0, &z1, &az);
        // Both indices equal only at an edge (clamped): weight 0 on the pair at 0, 1 at w - 2.
        const int16 pair = min(x0, (int16)(w - 2));
        ax = select(ax, select((float16)(0.0f), (float16)(1.0f), x0 > 0), x0 == x1);
        const int16 at00 = 4 * ((z0 * h + y0) * w + pair);
        const int16 at01 = 4 * ((z0 * h + y1) * w + pair);
        const int16 at10 = 4 * ((z1 * h + y0) * w + pair);
        const int16 at11 = 4 * ((z1 * h + y1) * w + pair);
#define MVNT_FILTERED_LANE(s, k)                                                                   \
    float4 r##k;                                                                                   \
    {                                                                                              \
        const float8 c00 = vload8(0, p + at00.s);                                                  \
        const float8 c01 = vload8(0, p + at01.s);                                                  \
        const float8 c10 = vload8(0, p + at10.s);                                                  \
        const float8 c11 = vload8(0, p + at11.s);                                                  \
        const float8 near = c00 + (c01 - c00) * ay.s;                                              \
        const float8 far = c10 + (c11 - c10) * ay.s;                                               \
        const float8 z = near + (far - near) * az.s;                                               \
        r##k = z.lo + (z.hi - z.lo) * ax.s;                                                        \
    }
        MVNT_LANES16(MVNT_FILTERED_LANE)
#undef MVNT_FILTERED_LANE
        MVNT_FILTERED_PLANES
        return;
    }
#define MVNT_SAMPLED_LANE(s, k)                                                                    \
    const float4 r##k = sample_texture_filtered_lane(t, cx.s, cy.s, cz.s);
    MVNT_LANES16(MVNT_SAMPLED_LANE)
#undef MVNT_SAMPLED_LANE
    MVNT_FILTERED_PLANES
#undef MVNT_FILTERED_PLANES
}

// The texels of a run of sixteen from x0 on row y of a destination of `size`, written directly:
// the rgba32float buffer's when the run lies inside the row, else null.
static inline __global float* rgba32f_run16(texture2d_w destination, int2 size, int x0, int y) {
    __global float* texels = (__global float*)texture_rgba32f_texels(destination, size);
    return texels && x0 + 16 <= size.x ? texels + 4 * (y * size.x + x0) : 0;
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
