// Separable grey-scale morphology: one pass takes the per-channel maximum (dilate) or minimum
// (erode) along `step` over 2 size + 1 texels. Dilation starts from 0 and erosion from 1, so
// their results lie at or above 0 and at or below 1 respectively.

// The source texel a destination texel stands for: itself at equal sizes, else gid / (size - 1)
// of the source extent, truncated (a single row or column maps to 0). The scaled form would put
// the last column and row at the extent itself and drop their inner neighbour from the window.
static inline int2 morph_position(int2 gid, int2 size, int2 source_size) {
    if (size.x == source_size.x && size.y == source_size.y) {
        return gid;
    }
    const float2 span = convert_float2(max(size - 1, (int2)(1)));
    return convert_int2(convert_float2(gid) / span * convert_float2(source_size));
}

// Up to MORPH_RUN destination texels along `step` per work-item, `run` of them (1 at unequal
// sizes, where the positions do not follow each other): the windows overlap, so the run reads
// 2 size + run texels instead of run (2 size + 1). `run` > 1 only with a unit step along x or y.
#define MORPH_RUN 8
// Below this reach the windows of a run are combined texel by texel; from it on they share a
// middle and the run takes prefix and suffix extremes (a few operations per texel at any reach).
#define MORPH_SHARED_REACH 4

static inline MVNT_OVERLOAD float4 morph_op(float4 a, float4 b, bool dilate) {
    return dilate ? fmax(a, b) : fmin(a, b);
}

static inline MVNT_OVERLOAD float16 morph_op(float16 a, float16 b, bool dilate) {
    return dilate ? fmax(a, b) : fmin(a, b);
}

// The extremes of a full run into result[j], from inputs READ(k) of type T for k from 0 to
// MORPH_RUN + 2 size - 1: output j covers inputs j to j + 2 size. The loops over j are unrolled
// so the run stays in registers.
#define MORPH_RUN_EXTREMES(T, READ, result)                                                        \
    {                                                                                              \
        const int span = 2 * size;                                                                 \
        const T identity = (T)(start);                                                             \
        if (size < MORPH_SHARED_REACH) {                                                           \
            T v[MORPH_RUN + 2 * MORPH_SHARED_REACH - 2];                                           \
            _Pragma("unroll") for (int k = 0; k < MORPH_RUN + 2 * MORPH_SHARED_REACH - 2; ++k) {   \
                v[k] = k < MORPH_RUN + span ? READ(k) : identity;                                  \
            }                                                                                      \
            _Pragma("unroll") for (int j = 0; j < MORPH_RUN; ++j) {                                \
                T r = identity;                                                                    \
                _Pragma("unroll") for (int d = 0; d <= 2 * MORPH_SHARED_REACH - 2; ++d) {          \
                    r = d <= span ? morph_op(r, v[j + d], dilate) : r;                             \
                }                                                                                  \
                result[j] = r;                                                                     \
            }                                                                                      \
        } else {                                                                                   \
            /* The extremes of inputs j to MORPH_RUN - 1, then of MORPH_RUN up to j + 2 size. */   \
            T suffix[MORPH_RUN];                                                                   \
            _Pragma("unroll") for (int k = 0; k < MORPH_RUN; ++k) {                                \
                suffix[k] = READ(k);                                                               \
            }                                                                                      \
            suffix[MORPH_RUN - 1] = morph_op(suffix[MORPH_RUN - 1], identity, dilate);             \
            _Pragma("unroll") for (int k = MORPH_RUN - 2; k >= 0; --k) {                           \
                suffix[k] = morph_op(suffix[k], suffix[k + 1], dilate);                            \
            }                                                                                      \
            T prefix = identity;                                                                   \
            for (int k = MORPH_RUN; k < span; ++k) {                                               \
                prefix = morph_op(prefix, READ(k), dilate);                                        \
            }                                                                                      \
            _Pragma("unroll") for (int j = 0; j < MORPH_RUN; ++j) {                                \
                prefix = morph_op(prefix, READ(span + j), dilate);                                 \
                result[j] = morph_op(suffix[j], prefix, dilate);                                   \
            }                                                                                      \
        }                                                                                          \
    }

// The first destination texel of this work-item's run; false past the destination's extent.
static inline bool morph_run_base(int2 size, int2 step, int run, int2* base) {
    *base = (int2)(get_global_id(0), get_global_id(1)) * (1 + step * (run - 1));
    return base->x < size.x && base->y < size.y;
}

// Texels x to x + 3 of row y (clamped into the texture, as read_image clamps) in one vector,
// read texel by texel; out of line, since the run's unrolled reads would otherwise each carry it.
static __attribute__((noinline)) float16 morph_read4_texelwise(texture2d_r t, int2 t_size, int x,
                                                               int y, int format) {
    y = clamp(y, 0, t_size.y - 1);
    if (x + 4 <= t_size.x) {
        return read_image4_as(t, (int2)(x, y), format);
    }
    return (float16)(read_image(t, (int2)(x, y)), read_image(t, (int2)(x + 1, y)),
                     read_image(t, (int2)(x + 2, y)), read_image(t, (int2)(x + 3, y)));
}

// morph_read4_texelwise's texels, as one vector load where they lie inside a float texture.
static inline __attribute__((always_inline)) float16 morph_read4(texture2d_r t, int2 t_size, int x,
                                                                 int y, int format) {
    if (x + 4 > t_size.x) {
        return morph_read4_texelwise(t, t_size, x, y, format);
    }
    const int2 p = (int2)(x, clamp(y, 0, t_size.y - 1));
    if (format == MVNT_TEXTURE_RGBA32F) {
        return read_image4_as(t, p, MVNT_TEXTURE_RGBA32F);
    }
    if (format == MVNT_TEXTURE_RGBA16F) {
        return read_image4_as(t, p, MVNT_TEXTURE_RGBA16F);
    }
    return morph_read4_texelwise(t, t_size, x, y, format);
}

static __attribute__((noinline)) float4 morph_read_texel(texture2d_r t, int2 p) {
    return read_image(t, p);
}

// read_image at p, the format test of a float texture kept inline and the rest out of line.
static inline __attribute__((always_inline)) float4 morph_read(texture2d_r t, int2 p, int format) {
    if (format == MVNT_TEXTURE_RGBA32F) {
        return read_image_as(t, p, MVNT_TEXTURE_RGBA32F);
    }
    if (format == MVNT_TEXTURE_RGBA16F) {
        return read_image_as(t, p, MVNT_TEXTURE_RGBA16F);
    }
    return morph_read_texel(t, p);
}

// A run down the columns of equal sizes: MORPH_RUN rows of MORPH_COLUMNS adjacent columns per
// work-item, each row's four texels in one vector, so a read takes a whole run of a row and one
// format test serves the work-item (read texel by texel, a pass along y cost twice one along x).
#define MORPH_COLUMNS 4

static inline void morph_columns(texture2d_r source, texture2d_w destination, int size, float start,
                                 bool dilate) {
    const int2 size2 = get_texture_dim(destination);
    const int2 base =
        (int2)((int)get_global_id(0) * MORPH_COLUMNS, (int)get_global_id(1) * MORPH_RUN);
    if (base.x >= size2.x || base.y >= size2.y) {
        return;
    }
    const int format = get_texture_format(source);
    const int first = base.y - size;
    float16 result[MORPH_RUN];
#define MORPH_READ_COLUMNS(k) morph_read4(source, size2, base.x, first + (k), format)
    MORPH_RUN_EXTREMES(float16, MORPH_READ_COLUMNS, result)
#undef MORPH_READ_COLUMNS
#pragma unroll
    for (int j = 0; j < MORPH_RUN; ++j) {
        write_image4(destination, result[j], base + (int2)(0, j));
    }
}

static inline void morph_pass(texture2d_r source, texture2d_w destination, int size, int2 step,
                              int run, float start, bool dilate) {
    if (step.x == 0 && step.y == 1 && run == MORPH_RUN) {
        morph_columns(source, destination, size, start, dilate);
        return;
    }
    const int2 size2 = get_texture_dim(destination);
    run = clamp(run, 1, MORPH_RUN);
    int2 base;
    if (!morph_run_base(size2, step, run, &base)) {
        return;
    }
    const int2 p = morph_position(base, size2, get_texture_dim(source));
    const float4 identity = (float4)(start);
    if (run < MORPH_RUN) {
        for (int j = 0; j < run; ++j) {
            float4 r = identity;
            for (int k = -size; k <= size; ++k) {
                r = morph_op(r, read_image(source, p + (j + k) * step), dilate);
            }
            write_image(destination, r, base + j * step);
        }
        return;
    }
    // Input k of the run is the source at p + (k - size) step.
    const int2 first = p - size * step;
    float4 result[MORPH_RUN];
    const int format = get_texture_format(source);
#define MORPH_READ_ALONG(k) morph_read(source, first + (k)*step, format)
    MORPH_RUN_EXTREMES(float4, MORPH_READ_ALONG, result)
#undef MORPH_READ_ALONG
#pragma unroll
    for (int j = 0; j < MORPH_RUN; ++j) {
        write_image(destination, result[j], base + j * step);
    }
}

__kernel void kernel_dilate(texture2d_r source, texture2d_w destination, int size, int2 step,
                            int run) {
    morph_pass(source, destination, size, step, run, 0.0f, true);
}

__kernel void kernel_erode(texture2d_r source, texture2d_w destination, int size, int2 step,
                           int run) {
    morph_pass(source, destination, size, step, run, 1.0f, false);
}
