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

// The taps of a run without a turn: the row pair and its weight are the run's, the columns are
// found in vector lanes with the scalar form's arithmetic. False where the run's row lies outside
// the frame (every texel black).
static inline bool transformation_row_taps(int2 source_size, int2 size, int2 start, float sx,
                                           float sy, float x, float y, int4* rows_at, float* ty,
                                           int* columns, float* weights, int* insides) {
    const float2 first = transformation_position(start, size, sx, sy, x, y, 1.0f, 0.0f);
    *ty = bilinear_taps(source_size, first, rows_at).y;
    const float py = first.y * (float)size.y;
    const float8 gx =
        fmin((float8)((float)start.x) + (float8)(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f),
             (float)(size.x - 1));
    const float8 px = (1.0f / sx) * ((gx + 0.5f) / (float)size.x + x - 0.5f) + 0.5f;
    const float8 q = px * (float)source_size.x - 0.5f;
    const float8 truncated = convert_float8(convert_int8(q));
    float8 f = select(truncated, truncated - 1.0f, truncated > q);
    float8 t = q - f;
    const float snap = 1e-3f;
    const int8 snapped = t < snap || t > 1.0f - snap;
    f = select(f, select(f + 1.0f, f, t < snap), snapped);
    t = select(t, (float8)(0.0f), snapped);
    const int8 column = convert_int8(f);
    const float8 p = px * (float)size.x;
    const int8 inside = p >= 0.0f && p < (float)size.x;
    vstore8(column, 0, columns);
    vstore8(t, 0, weights);
    vstore8(inside, 0, insides);
    return py >= 0.0f && py < (float)size.y;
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
    const int2 size = get_texture_dim(destination);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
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

// The frame made by kernel_morvanta_viewport_overlay and placed by kernel_transformation in one
// pass, without the frame: runs of texels (texel_runs.cl), the frame the destination's size.
__kernel void kernel_transformation_region(texture2d_r source, texture2d_w destination, float scale,
                                           float x, float y, int2 origin) {
    const int2 size = get_texture_dim(destination);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
    const float s = transformation_scale(scale);
    const int2 region_size = get_texture_dim(source);
    __global const float4* texels = texture_rgba32f_texels(source, region_size);
    int4 at;
    float ty;
    int columns[MVNT_RUN];
    float weights[MVNT_RUN];
    int insides[MVNT_RUN];
    const bool row_inside =
        transformation_row_taps(size, size, start, s, s, x, y, &at, &ty, columns, weights, insides);
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        out[i] = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        if (row_inside && insides[i] != 0) {
            at.s0 = mirrored_index(columns[i], size.x);
            at.s1 = mirrored_index(columns[i] + 1, size.x);
            out[i] = framed_region_bilinear(source, texels, region_size, origin, at,
                                            (float2)(weights[i], ty));
        }
    }
    write_run(destination, size, start.x, start.y, out);
}
