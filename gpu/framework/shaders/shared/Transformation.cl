// Placing a picture inside its frame: scale, rotation and shift about the frame centre, and the
// exact bilinear read that the frame compositing shares. Positions are texel centres, so an
// identity transform copies; what the moved picture leaves uncovered is opaque black.

// The normalised position of the centre of texel gid in an image of `size` texels.
static inline float2 texel_centre(int2 gid, int2 size) {
    return (convert_float2(gid) + 0.5f) / convert_float2(size);
}

// Texel index i of an axis of n texels under mirrored-repeat addressing.
static inline int mirrored_index(int i, int n) {
    if (i >= 0 && i < n) {
        return i;
    }
    const int period = 2 * n;
    int m = i % period;
    m = m < 0 ? m + period : m;
    return m < n ? m : period - 1 - m;
}

// Lane k of a run of sixteen holds k.
static inline int16 run_lanes16(void) {
    return (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// mirrored_index of sixteen lanes; the lanes go one by one only when one lies outside the axis.
static inline int16 mirrored_index16(int16 i, int n) {
    if (mvnt_all(i >= 0 && i < n)) {
        return i;
    }
    return (int16)(mirrored_index(i.s0, n), mirrored_index(i.s1, n), mirrored_index(i.s2, n),
                   mirrored_index(i.s3, n), mirrored_index(i.s4, n), mirrored_index(i.s5, n),
                   mirrored_index(i.s6, n), mirrored_index(i.s7, n), mirrored_index(i.s8, n),
                   mirrored_index(i.s9, n), mirrored_index(i.sa, n), mirrored_index(i.sb, n),
                   mirrored_index(i.sc, n), mirrored_index(i.sd, n), mirrored_index(i.se, n),
                   mirrored_index(i.sf, n));
}

// The texels of row y at columns `at` (inside the texture) as channel vectors: rgba32float
// `texels` of rows of `width` where given (four wide loads where the columns follow each other),
// else read_image.
static inline __attribute__((always_inline)) Texels16
texels16_gathered(texture2d_r t, __global const float4* texels, int width, int y, int16 at) {
    if (texels) {
        __global const float4* row = texels + y * width;
        if (mvnt_all(at == at.s0 + run_lanes16())) {
            __global const float* p = (__global const float*)(row + at.s0);
            return texels16_from_quads(vload16(0, p), vload16(1, p), vload16(2, p), vload16(3, p));
        }
#define MVNT_GATHERED_LANE(s, k) const float4 g##k = row[at.s];
        MVNT_LANES16(MVNT_GATHERED_LANE)
#undef MVNT_GATHERED_LANE
        return texels16_from_quads((float16)(g0, g1, g2, g3), (float16)(g4, g5, g6, g7),
                                   (float16)(g8, g9, g10, g11), (float16)(g12, g13, g14, g15));
    }
#define MVNT_READ_LANE(s, k) const float4 g##k = read_image(t, (int2)(at.s, y));
    MVNT_LANES16(MVNT_READ_LANE)
#undef MVNT_READ_LANE
    return texels16_from_quads((float16)(g0, g1, g2, g3), (float16)(g4, g5, g6, g7),
                               (float16)(g8, g9, g10, g11), (float16)(g12, g13, g14, g15));
}

// Writes a run of sixteen texels from x0 on row y of a texture of `size`, leaving out those past
// the right edge.
static inline __attribute__((always_inline)) void texels16_store(texture2d_w t, Texels16 c,
                                                                 int2 size, int x0, int y) {
    const Texels16Run run = {0, rgba32f_run16(t, size, x0, y)};
    texels16_write(t, c, size, x0, y, run);
}

// floor() of finite positions far below 2^31, without the library call the built-in is on CPU
// devices.
static inline float2 texel_floor(float2 v) {
    const float2 t = convert_float2(convert_int2(v));
    return (float2)(t.x > v.x ? t.x - 1.0f : t.x, t.y > v.y ? t.y - 1.0f : t.y);
}

// The texels and weights of a bilinear read at a normalised position, addressed like the
// normalised sampler (mirrored repeat) but weighted in full precision; a position within a
// thousandth of a texel of a centre takes that texel alone (a zero weight), so that rounding
// never blends in a neighbour. Columns x0, x1 and rows y0, y1 in `at`.
static inline float2 bilinear_taps(int2 size, float2 position, int4* at) {
    const float2 q = position * convert_float2(size) - 0.5f;
    float2 f = texel_floor(q);
    float2 t = q - f;
    const float snap = 1e-3f;
    if (t.x < snap || t.x > 1.0f - snap) {
        f.x = t.x < snap ? f.x : f.x + 1.0f;
        t.x = 0.0f;
    }
    if (t.y < snap || t.y > 1.0f - snap) {
        f.y = t.y < snap ? f.y : f.y + 1.0f;
        t.y = 0.0f;
    }
    const int2 i = convert_int2(f);
    *at = (int4)(mirrored_index(i.x, size.x), mirrored_index(i.x + 1, size.x),
                 mirrored_index(i.y, size.y), mirrored_index(i.y + 1, size.y));
    return t;
}

// The bilinear read of bilinear_taps.
static inline float4 read_bilinear(texture2d_r image, float2 position) {
    int4 at;
    const float2 t = bilinear_taps(get_texture_dim(image), position, &at);
    const float4 top = read_image(image, at.s02);
    const float4 bottom = t.y > 0.0f ? read_image(image, at.s03) : top;
    float4 color = mix(top, bottom, t.y);
    if (t.x > 0.0f) {
        const float4 top1 = read_image(image, at.s12);
        const float4 bottom1 = t.y > 0.0f ? read_image(image, at.s13) : top1;
        color = mix(color, mix(top1, bottom1, t.y), t.x);
    }
    return color;
}

// The read of bilinear_taps' texels `at` and weights `t` from rgba32float texels of rows of
// `width`.
static inline float4 bilinear_from_texels(__global const float4* texels, int width, int4 at,
                                          float2 t) {
    const float4 top = texels[at.s2 * width + at.s0];
    const float4 bottom = t.y > 0.0f ? texels[at.s3 * width + at.s0] : top;
    float4 color = mix(top, bottom, t.y);
    if (t.x > 0.0f) {
        const float4 top1 = texels[at.s2 * width + at.s1];
        const float4 bottom1 = t.y > 0.0f ? texels[at.s3 * width + at.s1] : top1;
        color = mix(color, mix(top1, bottom1, t.y), t.x);
    }
    return color;
}

// The same read from rgba32float texels of a texture of `size`.
static inline float4 read_bilinear_texels(__global const float4* texels, int2 size,
                                          float2 position) {
    int4 at;
    const float2 t = bilinear_taps(size, position, &at);
    return bilinear_from_texels(texels, size.x, at, t);
}

// read_bilinear at the centre of texel gid of a frame of `size` texels. Where the image is of
// that size the snap makes it that very texel, which is read without the filtering arithmetic.
static inline float4 read_texel_centre(texture2d_r image, int2 gid, int2 size) {
    const int2 own = get_texture_dim(image);
    if (own.x == size.x && own.y == size.y && gid.x >= 0 && gid.y >= 0 && gid.x < size.x &&
        gid.y < size.y) {
        return read_image(image, gid);
    }
    return read_bilinear(image, texel_centre(gid, size));
}

// A scale of zero or below shrinks the picture to (almost) nothing instead of dividing by zero.
static inline float transformation_scale(float scale) {
    return scale > 0.0f ? scale : 1e-5f;
}

// Where texel gid of a destination of `size` texels reads its source, as a normalised position.
static inline float2 transformation_position(int2 gid, int2 size, float sx, float sy, float x,
                                             float y, float c, float s) {
    const float aspect = ((float)size.x * sx) / ((float)size.y * sy);
    float2 uv = texel_centre(gid, size) + (float2)(x, y) - 0.5f;
    uv.y /= aspect;
    uv = mat2x2_mul_vec2((float4)(c / sx, s / sx, -s / sy, c / sy), uv);
    uv.y *= aspect;
    return uv + 0.5f;
}

// Inside the frame exactly where floor(p) is: an integer bound needs no floor.
static inline bool transformation_inside(float2 position, int2 size) {
    const float2 p = position * convert_float2(size);
    return p.x >= 0.0f && p.y >= 0.0f && p.x < (float)size.x && p.y < (float)size.y;
}

// Texel gid of a destination of `size` texels: the per-texel form the run kernel is tested
// against.
static inline float4 transformation_texel(texture2d_r source, int2 gid, int2 size, float scale_x,
                                          float scale_y, float x, float y, float angle) {
    // Placing a frame turns nothing: no trigonometry per texel then.
    const float c = angle == 0.0f ? 1.0f : cos(angle);
    const float s = angle == 0.0f ? 0.0f : sin(angle);
    const float2 position = transformation_position(gid, size, transformation_scale(scale_x),
                                                    transformation_scale(scale_y), x, y, c, s);
    return transformation_inside(position, size) ? read_bilinear(source, position)
                                                 : (float4)(0.0f, 0.0f, 0.0f, 1.0f);
}

// The columns of sixteen reads from x0 on a row without a turn, found in vector lanes with the
// scalar form's arithmetic: each read's first column, the second's weight (0 where it takes
// one texel) and whether the read lies inside the frame.
static inline void transformation_columns16(int2 source_size, int2 size, int x0, float sx, float x,
                                            int16* columns, float16* weights, int16* insides) {
    const float16 gx =
        fmin((float16)((float)x0) + convert_float16(run_lanes16()), (float)(size.x - 1));
    const float16 px = (1.0f / sx) * ((gx + 0.5f) / (float)size.x + x - 0.5f) + 0.5f;
    const float16 q = px * (float)source_size.x - 0.5f;
    const float16 truncated = convert_float16(convert_int16(q));
    float16 f = select(truncated, truncated - 1.0f, truncated > q);
    float16 t = q - f;
    const float snap = 1e-3f;
    const int16 snapped = t < snap || t > 1.0f - snap;
    f = select(f, select(f + 1.0f, f, t < snap), snapped);
    *weights = select(t, (float16)(0.0f), snapped);
    *columns = convert_int16(f);
    const float16 p = px * (float)size.x;
    *insides = p >= 0.0f && p < (float)size.x;
}

// The rows of a run without a turn from `start`: the row pair and its weight are the run's.
// False where the run's row lies outside the frame (every texel black).
static inline bool transformation_rows(int2 source_size, int2 size, int2 start, float sx, float sy,
                                       float x, float y, int4* rows_at, float* ty) {
    const float2 first = transformation_position(start, size, sx, sy, x, y, 1.0f, 0.0f);
    *ty = bilinear_taps(source_size, first, rows_at).y;
    const float py = first.y * (float)size.y;
    return py >= 0.0f && py < (float)size.y;
}

// The taps of a run of eight without a turn.
static inline bool transformation_row_taps(int2 source_size, int2 size, int2 start, float sx,
                                           float sy, float x, float y, int4* rows_at, float* ty,
                                           int* columns, float* weights, int* insides) {
    int16 column, inside;
    float16 weight;
    transformation_columns16(source_size, size, start.x, sx, x, &column, &weight, &inside);
    vstore8(column.lo, 0, columns);
    vstore8(weight.lo, 0, weights);
    vstore8(inside.lo, 0, insides);
    return transformation_rows(source_size, size, start, sx, sy, x, y, rows_at, ty);
}

// A run without a turn from rgba32float texels.
static inline void transformation_row_run(__global const float4* texels, int2 source_size,
                                          int2 size, int2 start, float sx, float sy, float x,
                                          float y, float4* out) {
    int4 at;
    float ty;
    int columns[MVNT_RUN];
    float weights[MVNT_RUN];
    int insides[MVNT_RUN];
    const bool row_inside = transformation_row_taps(source_size, size, start, sx, sy, x, y, &at,
                                                    &ty, columns, weights, insides);
    for (int i = 0; i < MVNT_RUN; ++i) {
        out[i] = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        if (row_inside && insides[i] != 0) {
            at.s0 = mirrored_index(columns[i], source_size.x);
            at.s1 = mirrored_index(columns[i] + 1, source_size.x);
            out[i] = bilinear_from_texels(texels, source_size.x, at, (float2)(weights[i], ty));
        }
    }
}

// Runs of texels (texel_runs.cl); an rgba32float source is indexed without a format test per
// read.
__kernel void kernel_transformation(texture2d_r source, texture2d_w destination, float scale_x,
                                    float scale_y, float x, float y, float angle) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, destination);
    const float sx = transformation_scale(scale_x);
    const float sy = transformation_scale(scale_y);
    const int2 source_size = get_texture_dim(source);
    __global const float4* texels = texture_rgba32f_texels(source, source_size);
    float4 out[MVNT_RUN];
    if (angle == 0.0f && texels) {
        transformation_row_run(texels, source_size, size, start, sx, sy, x, y, out);
        write_run(destination, size, start.x, start.y, out);
        return;
    }
    const float c = angle == 0.0f ? 1.0f : cos(angle);
    const float s = angle == 0.0f ? 0.0f : sin(angle);
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int2 gid = (int2)(min(start.x + i, size.x - 1), start.y);
        const float2 position = transformation_position(gid, size, sx, sy, x, y, c, s);
        float4 color = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        if (transformation_inside(position, size)) {
            color = texels ? read_bilinear_texels(texels, source_size, position)
                           : read_bilinear(source, position);
        }
        out[i] = color;
    }
    write_run(destination, size, start.x, start.y, out);
}

// Texel (x, y) of a frame holding `region` from `origin` on, with the opaque red that marks what
// it leaves out, as kernel_morvanta_viewport_overlay makes it.
static inline float4 framed_region_texel(texture2d_r region, __global const float4* texels,
                                         int2 region_size, int2 origin, int x, int y) {
    const int2 c = (int2)(x, y) - origin;
    const bool inside = c.x >= 0 && c.y >= 0 && c.x < region_size.x && c.y < region_size.y;
    const float4 color = !inside  ? (float4)(1.0f, 0.0f, 0.0f, 1.0f)
                         : texels ? texels[c.y * region_size.x + c.x]
                                  : read_image(region, c);
    return mix((float4)(0.0f, 0.0f, 0.0f, 1.0f), color, color.w);
}

// bilinear_from_texels of such a frame.
static inline float4 framed_region_bilinear(texture2d_r region, __global const float4* texels,
                                            int2 region_size, int2 origin, int4 at, float2 t) {
    const float4 top = framed_region_texel(region, texels, region_size, origin, at.s0, at.s2);
    const float4 bottom =
        t.y > 0.0f ? framed_region_texel(region, texels, region_size, origin, at.s0, at.s3) : top;
    float4 color = mix(top, bottom, t.y);
    if (t.x > 0.0f) {
        const float4 top1 = framed_region_texel(region, texels, region_size, origin, at.s1, at.s2);
        const float4 bottom1 =
            t.y > 0.0f ? framed_region_texel(region, texels, region_size, origin, at.s1, at.s3)
                       : top1;
        color = mix(color, mix(top1, bottom1, t.y), t.x);
    }
    return color;
}

// Texel gid of kernel_transformation without a turn over a frame of the destination's size that
// holds `source` from `origin` on (framed_region_texel): the per-texel form of the run kernel
// below.
static inline float4 transformation_region_texel(texture2d_r source, int2 gid, int2 size,
                                                 float scale, float x, float y, int2 origin) {
    const float s = transformation_scale(scale);
    const float2 position = transformation_position(gid, size, s, s, x, y, 1.0f, 0.0f);
    if (!transformation_inside(position, size)) {
        return (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    }
    int4 at;
    const float2 t = bilinear_taps(size, position, &at);
    return framed_region_bilinear(source, 0, get_texture_dim(source), origin, at, t);
}

// One read of kernel_transformation_region the paired loads do not take: at an edge of the
// region or of the frame. A call, so that the kernel does not carry sixteen copies of it.
static __attribute__((noinline)) float4
transformation_region_lane(texture2d_r source, __global const float4* texels, int2 region_size,
                           int2 origin, int2 size, int4 at, float ty, int column, float weight,
                           int inside) {
    if (inside == 0) {
        return (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    }
    at.s0 = mirrored_index(column, size.x);
    at.s1 = mirrored_index(column + 1, size.x);
    return framed_region_bilinear(source, texels, region_size, origin, at, (float2)(weight, ty));
}

// framed_region_texel of two neighbouring texels of the region, as one vector.
static inline float8 framed_region_pair(__global const float* p) {
    const float8 c = vload8(0, p);
    return mix((float8)(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f), c,
               (float8)(c.s3333, c.s7777));
}

// One read of kernel_transformation_region by paired loads, from rows `top` and `bottom` of the
// region, `column` the first of the pair there.
static inline __attribute__((always_inline)) float4
transformation_region_paired(__global const float* top, __global const float* bottom, int column,
                             float ty, float tx) {
    const float8 v =
        mix(framed_region_pair(top + 4 * column), framed_region_pair(bottom + 4 * column), ty);
    return tx > 0.0f ? mix(v.lo, v.hi, tx) : v.lo;
}

// Four of them, in the texture's order.
static inline __attribute__((always_inline)) float16
transformation_region_quad(__global const float* top, __global const float* bottom, int4 column,
                           float ty, float4 tx) {
    return (float16)(transformation_region_paired(top, bottom, column.s0, ty, tx.s0),
                     transformation_region_paired(top, bottom, column.s1, ty, tx.s1),
                     transformation_region_paired(top, bottom, column.s2, ty, tx.s2),
                     transformation_region_paired(top, bottom, column.s3, ty, tx.s3));
}

// The frame made by kernel_morvanta_viewport_overlay and placed by kernel_transformation in one
// pass, without the frame: sixteen texels of a row per work-item, the frame the destination's
// size. Where both rows and every read's two columns lie in an rgba32float region, each read
// takes two paired loads.
__kernel __attribute__((flatten)) void kernel_transformation_region(texture2d_r source,
                                                                    texture2d_w destination,
                                                                    float scale, float x, float y,
                                                                    int2 origin) {
    MVNT_RUN_OR_RETURN(size, start, 16, destination);
    const float s = transformation_scale(scale);
    const int2 region_size = get_texture_dim(source);
    __global const float4* texels = texture_rgba32f_texels(source, region_size);
    int4 at;
    float ty;
    const bool row_inside = transformation_rows(size, size, start, s, s, x, y, &at, &ty);
    int16 column, inside;
    float16 tx;
    transformation_columns16(size, size, start.x, s, x, &column, &tx, &inside);
    inside = row_inside ? inside : (int16)(0);
    // A row of weight 0 is read alone.
    const int row0 = at.s2 - origin.y;
    const int row1 = (ty > 0.0f ? at.s3 : at.s2) - origin.y;
    const int16 c = column - origin.x;
    const bool paired =
        texels && mvnt_all(inside != 0) && row0 >= 0 && row0 < region_size.y && row1 >= 0 &&
        row1 < region_size.y &&
        mvnt_all(column >= 0 && column + 1 < size.x && c >= 0 && c + 1 < region_size.x);
    __global const float* top = paired ? (__global const float*)(texels + row0 * region_size.x) : 0;
    __global const float* bottom =
        paired ? (__global const float*)(texels + row1 * region_size.x) : 0;
    // Each quad stored as soon as it is made, so that few texels are held at a time.
    __global float* out = rgba32f_run16(destination, size, start.x, start.y);
    if (paired && out) {
        vstore16(transformation_region_quad(top, bottom, c.s0123, ty, tx.s0123), 0, out);
        vstore16(transformation_region_quad(top, bottom, c.s4567, ty, tx.s4567), 1, out);
        vstore16(transformation_region_quad(top, bottom, c.s89ab, ty, tx.s89ab), 2, out);
        vstore16(transformation_region_quad(top, bottom, c.scdef, ty, tx.scdef), 3, out);
        return;
    }
#define MVNT_REGION_DECLARE(s, k) float4 r##k;
    MVNT_LANES16(MVNT_REGION_DECLARE)
#undef MVNT_REGION_DECLARE
    if (paired) {
#define MVNT_REGION_PAIRED(s, k) r##k = transformation_region_paired(top, bottom, c.s, ty, tx.s);
        MVNT_LANES16(MVNT_REGION_PAIRED)
#undef MVNT_REGION_PAIRED
    } else {
#define MVNT_REGION_LANE(s, k)                                                                     \
    r##k = transformation_region_lane(source, texels, region_size, origin, size, at, ty, column.s, \
                                      tx.s, inside.s);
        MVNT_LANES16(MVNT_REGION_LANE)
#undef MVNT_REGION_LANE
    }
    texels16_store(destination,
                   texels16_from_quads((float16)(r0, r1, r2, r3), (float16)(r4, r5, r6, r7),
                                       (float16)(r8, r9, r10, r11), (float16)(r12, r13, r14, r15)),
                   size, start.x, start.y);
}
