// Sixteen texels along a row as four channel vectors, for point-wise kernels that compute in
// float16 (one AVX-512 register on CPU devices). Reads follow sampled_color. Where both
// textures hold rgba32float at the same size and the run lies inside the row, the texels move
// as four 64-byte loads and stores with one test per run instead of one per texel.

typedef struct {
    float16 x;
    float16 y;
    float16 z;
    float16 w;
} Texels16;

// Four vectors of four texels each (a = texels 0-3, ...) to channel vectors and back.
static inline Texels16 texels16_from_quads(float16 a, float16 b, float16 c, float16 d) {
    Texels16 t;
    t.x = (float16)(a.s048c, b.s048c, c.s048c, d.s048c);
    t.y = (float16)(a.s159d, b.s159d, c.s159d, d.s159d);
    t.z = (float16)(a.s26ae, b.s26ae, c.s26ae, d.s26ae);
    t.w = (float16)(a.s37bf, b.s37bf, c.s37bf, d.s37bf);
    return t;
}

static inline float16 texels16_quad(Texels16 t, int q) {
    const float4 x = q == 0 ? t.x.s0123 : q == 1 ? t.x.s4567 : q == 2 ? t.x.s89ab : t.x.scdef;
    const float4 y = q == 0 ? t.y.s0123 : q == 1 ? t.y.s4567 : q == 2 ? t.y.s89ab : t.y.scdef;
    const float4 z = q == 0 ? t.z.s0123 : q == 1 ? t.z.s4567 : q == 2 ? t.z.s89ab : t.z.scdef;
    const float4 w = q == 0 ? t.w.s0123 : q == 1 ? t.w.s4567 : q == 2 ? t.w.s89ab : t.w.scdef;
    return (float16)(x.s0, y.s0, z.s0, w.s0, x.s1, y.s1, z.s1, w.s1, x.s2, y.s2, z.s2, w.s2, x.s3,
                     y.s3, z.s3, w.s3);
}

// The source and destination texels of a run of sixteen from x0 on a row (size: the
// destination's) when both textures hold rgba32float at the same size and the run lies inside
// the row; null otherwise.
typedef struct {
    __global const float* source;
    __global float* destination;
} Texels16Run;

static inline Texels16Run texels16_run(texture2d_r source, texture2d_w destination, int2 size,
                                       int x0, int y) {
    Texels16Run run;
    run.source = (__global const float*)texture_rgba32f_texels(source, size);
    run.destination = (__global float*)texture_rgba32f_texels(destination, size);
    if (!run.source || !run.destination || x0 + 16 > size.x) {
        run.source = 0;
        run.destination = 0;
        return run;
    }
    const int offset = 4 * (y * size.x + x0);
    run.source += offset;
    run.destination += offset;
    return run;
}

// One texel of the fallback paths; the last texel stands in past the right edge.
static inline float4 texels16_sampled(texture2d_r source, int2 size, int x, int y) {
    return sampled_color(source, size, (int2)(min(x, size.x - 1), y));
}

static inline __attribute__((always_inline)) float16
texels16_sampled_quad(texture2d_r source, int2 size, int x, int y) {
    return (float16)(texels16_sampled(source, size, x, y), texels16_sampled(source, size, x + 1, y),
                     texels16_sampled(source, size, x + 2, y),
                     texels16_sampled(source, size, x + 3, y));
}

// The source at texels x0 to x0 + 15 of destination row y; past the right edge the last texel
// repeats. No private arrays here or in the write: the CPU device keeps a copy of each for every
// work-item of a group, far more memory than the texels themselves.
static inline Texels16 texels16_read(texture2d_r source, int2 size, int x0, int y,
                                     Texels16Run run) {
    if (run.source) {
        __global const float* p = run.source;
        return texels16_from_quads(vload16(0, p), vload16(1, p), vload16(2, p), vload16(3, p));
    }
    return texels16_from_quads(texels16_sampled_quad(source, size, x0, y),
                               texels16_sampled_quad(source, size, x0 + 4, y),
                               texels16_sampled_quad(source, size, x0 + 8, y),
                               texels16_sampled_quad(source, size, x0 + 12, y));
}

static inline void texels16_write_quad(texture2d_w destination, float16 q, int2 size, int x,
                                       int y) {
    write_image(destination, q.s0123, (int2)(x, y));
    if (x + 1 < size.x) {
        write_image(destination, q.s4567, (int2)(x + 1, y));
    }
    if (x + 2 < size.x) {
        write_image(destination, q.s89ab, (int2)(x + 2, y));
    }
    if (x + 3 < size.x) {
        write_image(destination, q.scdef, (int2)(x + 3, y));
    }
}

// Writes the texels that lie inside the destination.
static inline void texels16_write(texture2d_w destination, Texels16 t, int2 size, int x0, int y,
                                  Texels16Run run) {
    if (run.destination) {
        __global float* p = run.destination;
        vstore16(texels16_quad(t, 0), 0, p);
        vstore16(texels16_quad(t, 1), 1, p);
        vstore16(texels16_quad(t, 2), 2, p);
        vstore16(texels16_quad(t, 3), 3, p);
        return;
    }
    for (int q = 0; q < 4 && x0 + 4 * q < size.x; ++q) {
        texels16_write_quad(destination, texels16_quad(t, q), size, x0 + 4 * q, y);
    }
}

static inline __attribute__((always_inline)) float16
texels16_resampled_quad(texture2d_r t, __global const float4* texels, int2 ts, int2 size, int x,
                        ResampledRows rows) {
    return (float16)(resampled_texel(t, texels, ts, size, x, rows),
                     resampled_texel(t, texels, ts, size, x + 1, rows),
                     resampled_texel(t, texels, ts, size, x + 2, rows),
                     resampled_texel(t, texels, ts, size, x + 3, rows));
}

// Texels x0 to x0 + 15 of destination row y (size: the destination's) as resampled_run reads
// them: a smaller working texture upsampled with the bilinear rows found once, the texture of
// the destination's size read directly.
static inline Texels16 texels16_resampled(texture2d_r t, int2 size, int x0, int y) {
    const int2 ts = get_texture_dim(t);
    if (ts.x == size.x && ts.y == size.y) {
        Texels16Run run;
        run.source = (__global const float*)texture_rgba32f_texels(t, size);
        run.source = run.source && x0 + 16 <= size.x ? run.source + 4 * (y * size.x + x0) : 0;
        run.destination = 0;
        return texels16_read(t, size, x0, y, run);
    }
    const ResampledRows rows = resampled_rows(ts, size, y);
    __global const float4* texels = texture_rgba32f_texels(t, ts);
    return texels16_from_quads(texels16_resampled_quad(t, texels, ts, size, x0, rows),
                               texels16_resampled_quad(t, texels, ts, size, x0 + 4, rows),
                               texels16_resampled_quad(t, texels, ts, size, x0 + 8, rows),
                               texels16_resampled_quad(t, texels, ts, size, x0 + 12, rows));
}

// Sixteen texels of an array (in the texture's order) as channel vectors, and back.
static inline Texels16 texels16_from_array(const float4* texels) {
    const float* p = (const float*)texels;
    return texels16_from_quads(vload16(0, p), vload16(1, p), vload16(2, p), vload16(3, p));
}

static inline void texels16_to_array(Texels16 t, float4* texels) {
    float* p = (float*)texels;
    vstore16(texels16_quad(t, 0), 0, p);
    vstore16(texels16_quad(t, 1), 1, p);
    vstore16(texels16_quad(t, 2), 2, p);
    vstore16(texels16_quad(t, 3), 3, p);
}
