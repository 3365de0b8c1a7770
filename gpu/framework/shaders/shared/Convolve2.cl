// One pass of the separable line blur: each sample is one bilinear read between two taps, taken
// on both sides of the centre along `direction`. Along x or y, every run whose taps all stay
// inside the texture reads the same fractions of the same neighbours, so there the pass is one
// discrete filter (`line_taps`, worked out by the host) of the line blended across the pass by
// the other axis' fixed weight: a read per tap instead of four per side of a sample.

// Texels along x one work-item carries when `run` (argument 6) asks for more than one, in four
// vectors of four texels (texel k of a vector in components 4k .. 4k + 3): the device runs
// work-items one after another, so only vectors inside one make use of its SIMD lanes. Lane by
// lane the arithmetic is the single texel's.
#define CONVOLVE2_RUN 16

#define CONVOLVE2_LANES                                                                            \
    ((float16)(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,    \
               13.0f, 14.0f, 15.0f))

// Lanes 4g .. 4g + 3 of `a`, each four times: a texel's weight over its four channels.
#define CONVOLVE2_SPREAD(a, g)                                                                     \
    shuffle((a), (uint16)(4 * g, 4 * g, 4 * g, 4 * g, 4 * g + 1, 4 * g + 1, 4 * g + 1, 4 * g + 1,  \
                          4 * g + 2, 4 * g + 2, 4 * g + 2, 4 * g + 2, 4 * g + 3, 4 * g + 3,        \
                          4 * g + 3, 4 * g + 3))

// The axis a pass runs along, when the direction is one: the other coordinate of every tap is
// the texel's own, so its part of the reads is worked out once per work-item.
#define CONVOLVE2_ALONG_ANY 0
#define CONVOLVE2_ALONG_X 1
#define CONVOLVE2_ALONG_Y 2

// floor() for |v| below 2^31 in a few instructions; the built-in's care for larger values costs
// a branch per call on this device.
static inline float convolve2_floor(float v) {
    const float t = (float)(int)v;
    return t > v ? t - 1.0f : t;
}
static inline float16 convolve2_floor16(float16 v) {
    const float16 t = convert_float16(convert_int16(v));
    return select(t, t - 1.0f, t > v);
}

// A tap beyond the edge reads the centre instead.
static inline float convolve2_inside(float p, float centre, float last) {
    return p < 0.0f || p > last ? centre : p;
}

typedef struct {
    float16 t0;
    float16 t1;
    float16 t2;
    float16 t3;
} Convolve2Run;

// The x part of tex2D_bilinear for the sixteen texels of a run: the first column, the weights
// of the second columns and whether the columns follow each other inside the source, as they do
// away from its edges (two vector reads per row then serve four texels).
typedef struct {
    float16 px;
    int column;
    bool neighbours;
    float16 ax0;
    float16 ax1;
    float16 ax2;
    float16 ax3;
} Convolve2Columns;

// The y part, shared by the run: the two rows, clamped to the edge, and the weight of the second.
typedef struct {
    float py;
    int r0;
    int r1;
    float16 fy;
} Convolve2Rows;

static inline __attribute__((always_inline)) Convolve2Columns convolve2_columns(float16 px,
                                                                                int width) {
    const float16 x = px - 0.1f;
    const float16 u = convolve2_floor16(x);
    Convolve2Columns c;
    c.px = px;
    c.column = (int)u.s0;
    // any() is a long reduction on this device; the halves' OR is a few instructions.
    const int16 apart = u != (float16)(u.s0) + CONVOLVE2_LANES;
    const int8 a8 = apart.lo | apart.hi;
    const int4 a4 = a8.lo | a8.hi;
    const int2 a2 = a4.lo | a4.hi;
    c.neighbours = (a2.x | a2.y) == 0 && c.column >= 0 && c.column + 16 < width;
    const float16 fx = x - u;
    c.ax0 = CONVOLVE2_SPREAD(fx, 0);
    c.ax1 = CONVOLVE2_SPREAD(fx, 1);
    c.ax2 = CONVOLVE2_SPREAD(fx, 2);
    c.ax3 = CONVOLVE2_SPREAD(fx, 3);
    return c;
}

static inline __attribute__((always_inline)) Convolve2Rows convolve2_rows(float py, int height) {
    Convolve2Rows r;
    r.py = py;
    const float y = py - 0.1f;
    const float v = convolve2_floor(y);
    r.fy = (float16)(y - v);
    const int row = (int)v;
    r.r0 = clamp(row, 0, height - 1);
    r.r1 = clamp(row + 1, 0, height - 1);
    return r;
}

#define CONVOLVE2_GROUP(g)                                                                         \
    {                                                                                              \
        const int x = c->column + 4 * g;                                                           \
        const float16 q11 = read_image4_as(source, (int2)(x, r->r0), format);                      \
        const float16 q21 = read_image4_as(source, (int2)(x + 1, r->r0), format);                  \
        const float16 q12 = read_image4_as(source, (int2)(x, r->r1), format);                      \
        const float16 q22 = read_image4_as(source, (int2)(x + 1, r->r1), format);                  \
        sum->t##g = mix(mix(q11, q21, c->ax##g), mix(q12, q22, c->ax##g), r->fy);                  \
    }

// tex2D_bilinear at the run's positions.
static inline __attribute__((always_inline)) void convolve2_read(texture2d_r source,
                                                                 const Convolve2Columns* c,
                                                                 const Convolve2Rows* r, int format,
                                                                 Convolve2Run* sum) {
    if (!c->neighbours) {
        const float16 px = c->px;
        const float py = r->py;
        sum->t0 = (float16)(tex2D_bilinear(source, px.s0, py), tex2D_bilinear(source, px.s1, py),
                            tex2D_bilinear(source, px.s2, py), tex2D_bilinear(source, px.s3, py));
        sum->t1 = (float16)(tex2D_bilinear(source, px.s4, py), tex2D_bilinear(source, px.s5, py),
                            tex2D_bilinear(source, px.s6, py), tex2D_bilinear(source, px.s7, py));
        sum->t2 = (float16)(tex2D_bilinear(source, px.s8, py), tex2D_bilinear(source, px.s9, py),
                            tex2D_bilinear(source, px.sa, py), tex2D_bilinear(source, px.sb, py));
        sum->t3 = (float16)(tex2D_bilinear(source, px.sc, py), tex2D_bilinear(source, px.sd, py),
                            tex2D_bilinear(source, px.se, py), tex2D_bilinear(source, px.sf, py));
        return;
    }
    CONVOLVE2_GROUP(0)
    CONVOLVE2_GROUP(1)
    CONVOLVE2_GROUP(2)
    CONVOLVE2_GROUP(3)
}

// One side of a sample, the centre moved by `o`.
static inline __attribute__((always_inline)) void
convolve2_side(texture2d_r source, int2 source_size, float16 cx, float cy, float2 o, float2 last,
               int along, int format, const Convolve2Columns* fixed_columns,
               const Convolve2Rows* fixed_rows, Convolve2Run* sum) {
    Convolve2Columns columns;
    if (along != CONVOLVE2_ALONG_Y) {
        const float16 x = cx + o.x;
        columns = convolve2_columns(select(x, cx, (x < 0.0f) | (x > last.x)), source_size.x);
    }
    Convolve2Rows rows;
    if (along != CONVOLVE2_ALONG_X) {
        rows = convolve2_rows(convolve2_inside(cy + o.y, cy, last.y), source_size.y);
    }
    convolve2_read(source, along == CONVOLVE2_ALONG_Y ? fixed_columns : &columns,
                   along == CONVOLVE2_ALONG_X ? fixed_rows : &rows, format, sum);
}

// The run from `gid` on.
static inline __attribute__((always_inline)) void
convolve2_run(texture2d_r source, texture2d_w destination, __global const float* weights,
              __global const float* offsets, int samples, float2 direction, int2 gid, float2 last,
              int along, int format) {
    const int2 source_size = get_texture_dim(source);
    const float cy = (float)gid.y;
    const float16 cx = (float16)((float)gid.x) + CONVOLVE2_LANES;
    const Convolve2Columns fixed_columns = convolve2_columns(cx, source_size.x);
    const Convolve2Rows fixed_rows = convolve2_rows(cy, source_size.y);
    Convolve2Run result;
    result.t0 = (float16)(0.0f);
    result.t1 = (float16)(0.0f);
    result.t2 = (float16)(0.0f);
    result.t3 = (float16)(0.0f);
    for (int i = 0; i < samples; ++i) {
        const float2 o = direction * offsets[i];
        // One copy of the reads serves both sides: unrolled, they would be compiled twice.
        Convolve2Run pair;
        __attribute__((opencl_unroll_hint(1))) for (int side = 0; side < 2; ++side) {
            Convolve2Run a;
            convolve2_side(source, source_size, cx, cy, side == 0 ? o : -o, last, along, format,
                           &fixed_columns, &fixed_rows, &a);
            if (side == 0) {
                pair = a;
            } else {
                pair.t0 += a.t0;
                pair.t1 += a.t1;
                pair.t2 += a.t2;
                pair.t3 += a.t3;
            }
        }
        const float w = weights[i];
        result.t0 += w * pair.t0;
        result.t1 += w * pair.t1;
        result.t2 += w * pair.t2;
        result.t3 += w * pair.t3;
    }
    write_image4(destination, result.t0, gid);
    write_image4(destination, result.t1, gid + (int2)(4, 0));
    write_image4(destination, result.t2, gid + (int2)(8, 0));
    write_image4(destination, result.t3, gid + (int2)(12, 0));
}

// The discrete form takes filters of at most this many taps; wider ones keep the run form.
#define CONVOLVE2_TAPS 112
// Rows a work-item of a pass along y carries (the host dispatches that many times fewer down).
#define CONVOLVE2_ROWS 2

// span: the filter's first tap relative to the texel, its number of taps and the farthest sample
// offset rounded up (beyond it, or beyond `last`, a tap would read the centre). A run is inner
// when no tap reads the centre and every texel the filter reads lies inside the source of
// `extent`, unclamped.
static inline bool convolve2_inner_x(int x0, int extent, float last, int4 span) {
    const int vectors = (CONVOLVE2_RUN + span.y + 2) / 4;
    return x0 >= max(-span.x, span.z) && x0 + span.x + 4 * vectors <= extent &&
           (float)(x0 + CONVOLVE2_RUN - 1 + span.z) <= last;
}

static inline bool convolve2_inner_y(int y, int extent, float last, int4 span) {
    return y >= max(-span.x, span.z) && y + span.x + span.y <= extent &&
           (float)(y + span.z) <= last;
}

// Along x: the two rows blended once into a private line, then the filter over it.
static inline __attribute__((always_inline)) void
convolve2_taps_x(texture2d_r source, texture2d_w destination, __global const float* line_taps,
                 int4 span, int2 gid, int format) {
    const Convolve2Rows rows = convolve2_rows((float)gid.y, get_texture_height(source));
    float line[4 * (CONVOLVE2_RUN + CONVOLVE2_TAPS + 4)];
    const int x = gid.x + span.x;
    const int vectors = (CONVOLVE2_RUN + span.y + 2) / 4;
    for (int k = 0; k < vectors; ++k) {
        const float16 a = read_image4_as(source, (int2)(x + 4 * k, rows.r0), format);
        const float16 b = read_image4_as(source, (int2)(x + 4 * k, rows.r1), format);
        vstore16(mix(a, b, rows.fy), k, line);
    }
    float16 t0 = (float16)(0.0f);
    float16 t1 = (float16)(0.0f);
    float16 t2 = (float16)(0.0f);
    float16 t3 = (float16)(0.0f);
    for (int j = 0; j < span.y; ++j) {
        const float c = line_taps[j];
        const float* p = line + 4 * j;
        t0 += c * vload16(0, p);
        t1 += c * vload16(1, p);
        t2 += c * vload16(2, p);
        t3 += c * vload16(3, p);
    }
    write_image4(destination, t0, gid);
    write_image4(destination, t1, gid + (int2)(4, 0));
    write_image4(destination, t2, gid + (int2)(8, 0));
    write_image4(destination, t3, gid + (int2)(12, 0));
}

// Texel k of the run blends columns k and k + 1 of the seventeen filtered ones.
static inline __attribute__((always_inline)) void
convolve2_blend_columns(texture2d_w destination, int2 gid, const Convolve2Columns* columns,
                        float16 a0, float16 a1, float16 a2, float16 a3, float4 a4) {
    const float16 b0 = (float16)(a0.s4567, a0.s89ab, a0.scdef, a1.s0123);
    const float16 b1 = (float16)(a1.s4567, a1.s89ab, a1.scdef, a2.s0123);
    const float16 b2 = (float16)(a2.s4567, a2.s89ab, a2.scdef, a3.s0123);
    const float16 b3 = (float16)(a3.s4567, a3.s89ab, a3.scdef, a4);
    write_image4(destination, mix(a0, b0, columns->ax0), gid);
    write_image4(destination, mix(a1, b1, columns->ax1), gid + (int2)(4, 0));
    write_image4(destination, mix(a2, b2, columns->ax2), gid + (int2)(8, 0));
    write_image4(destination, mix(a3, b3, columns->ax3), gid + (int2)(12, 0));
}

// Along y, the runs of rows gid.y and gid.y + 1: the filter down the seventeen columns they blend,
// then the blend (both are linear, so the order only changes rounding, and each column is
// filtered once instead of twice). The two filters share all but one row: each row read serves
// both.
static inline __attribute__((always_inline)) void
convolve2_taps_y2(texture2d_r source, texture2d_w destination, __global const float* line_taps,
                  int4 span, int2 gid, const Convolve2Columns* columns, int format) {
    const int x = columns->column;
    float16 a0 = (float16)(0.0f);
    float16 a1 = (float16)(0.0f);
    float16 a2 = (float16)(0.0f);
    float16 a3 = (float16)(0.0f);
    float4 a4 = (float4)(0.0f);
    float16 b0 = (float16)(0.0f);
    float16 b1 = (float16)(0.0f);
    float16 b2 = (float16)(0.0f);
    float16 b3 = (float16)(0.0f);
    float4 b4 = (float4)(0.0f);
    float below = 0.0f;
    for (int j = 0; j <= span.y; ++j) {
        const int y = gid.y + span.x + j;
        const float c = j < span.y ? line_taps[j] : 0.0f;
        const float16 t0 = read_image4_as(source, (int2)(x, y), format);
        const float16 t1 = read_image4_as(source, (int2)(x + 4, y), format);
        const float16 t2 = read_image4_as(source, (int2)(x + 8, y), format);
        const float16 t3 = read_image4_as(source, (int2)(x + 12, y), format);
        const float4 t4 = read_image4_as(source, (int2)(x + 13, y), format).scdef;
        a0 += c * t0;
        a1 += c * t1;
        a2 += c * t2;
        a3 += c * t3;
        a4 += c * t4;
        b0 += below * t0;
        b1 += below * t1;
        b2 += below * t2;
        b3 += below * t3;
        b4 += below * t4;
        below = c;
    }
    convolve2_blend_columns(destination, gid, columns, a0, a1, a2, a3, a4);
    convolve2_blend_columns(destination, gid + (int2)(0, 1), columns, b0, b1, b2, b3, b4);
}

// The discrete form of the work-item's runs (`rows` of them down from gid), where their taps
// stay inside and the source is a float format; false where the run form must take them. Only
// this form is compiled for each format: the run form, left to the edges, is compiled once.
static inline __attribute__((always_inline)) bool
convolve2_taps(texture2d_r source, texture2d_w destination, int2 gid, int rows, float2 last,
               __global const float* line_taps, int4 span, int along, int format) {
    if (span.y <= 0 || span.y > CONVOLVE2_TAPS ||
        (format != MVNT_TEXTURE_RGBA16F && format != MVNT_TEXTURE_RGBA32F)) {
        return false;
    }
    if (along == CONVOLVE2_ALONG_X &&
        convolve2_inner_x(gid.x, get_texture_width(source), last.x, span)) {
        if (format == MVNT_TEXTURE_RGBA16F) {
            convolve2_taps_x(source, destination, line_taps, span, gid, MVNT_TEXTURE_RGBA16F);
        } else {
            convolve2_taps_x(source, destination, line_taps, span, gid, MVNT_TEXTURE_RGBA32F);
        }
        return true;
    }
    if (along == CONVOLVE2_ALONG_Y && rows == 2 &&
        convolve2_inner_y(gid.y, get_texture_height(source), last.y, span) &&
        convolve2_inner_y(gid.y + rows - 1, get_texture_height(source), last.y, span)) {
        const Convolve2Columns columns =
            convolve2_columns((float16)((float)gid.x) + CONVOLVE2_LANES, get_texture_width(source));
        if (columns.neighbours) {
            if (format == MVNT_TEXTURE_RGBA16F) {
                convolve2_taps_y2(source, destination, line_taps, span, gid, &columns,
                                  MVNT_TEXTURE_RGBA16F);
            } else {
                convolve2_taps_y2(source, destination, line_taps, span, gid, &columns,
                                  MVNT_TEXTURE_RGBA32F);
            }
            return true;
        }
    }
    return false;
}

// `line_taps` and `span` (see convolve2_inner_x) give the discrete form; a span of no taps leaves
// it out.
__kernel void kernel_convolve2_line(texture2d_r inTexture, texture2d_w outTexture,
                                    __global const float* weights, __global const float* offsets,
                                    int samples, float2 direction, int run,
                                    __global const float* line_taps, int4 span) {
    const int2 size = get_texture_dim(outTexture);
    run = run == CONVOLVE2_RUN ? run : 1;
    const int rows = run > 1 && direction.x == 0.0f ? CONVOLVE2_ROWS : 1;
    const int2 gid = (int2)(get_global_id(0) * run, get_global_id(1) * rows);
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    const float2 last = convert_float2(size - 1);
    if (run > 1) {
        const int format = get_texture_format(inTexture);
        const int along = direction.y == 0.0f   ? CONVOLVE2_ALONG_X
                          : direction.x == 0.0f ? CONVOLVE2_ALONG_Y
                                                : CONVOLVE2_ALONG_ANY;
        if (convolve2_taps(inTexture, outTexture, gid, rows, last, line_taps, span, along,
                           format)) {
            return;
        }
        for (int r = 0; r < rows && gid.y + r <= (int)last.y; ++r) {
            convolve2_run(inTexture, outTexture, weights, offsets, samples, direction,
                          gid + (int2)(0, r), last, along, format);
        }
        return;
    }
    const float2 centre = convert_float2(gid);
    float4 result = (float4)(0.0f);
    for (int i = 0; i < samples; ++i) {
        const float2 o = direction * offsets[i];
        const float2 p0 = centre + o;
        const float2 p1 = centre - o;
        result += weights[i] * (tex2D_bilinear(inTexture, convolve2_inside(p0.x, centre.x, last.x),
                                               convolve2_inside(p0.y, centre.y, last.y)) +
                                tex2D_bilinear(inTexture, convolve2_inside(p1.x, centre.x, last.x),
                                               convolve2_inside(p1.y, centre.y, last.y)));
    }
    write_image(outTexture, result, gid);
}
