// Whole-texture copies into a destination of another size or orientation: the four resampling
// kernels (corners map onto corners) and the crop, flip and quarter-turn kernels. One work item
// per destination texel (a run of them for kernel_bilinear); texels are written unchanged, alpha
// included.

// Where the texel falls in the source, in source texels; a one-texel extent samples the middle.
static inline float2 resample_position(texture2d_r source, Texel2d texel) {
    return sampled_position(get_texture_dim(source), texel.size, texel.gid);
}

// kernel_bilinear takes a run of texels along a row per work-item (ResampleKernel dispatches
// that many times fewer across); a full-width dispatch leaves the items past the runs idle.
#define MVNT_BILINEAR_RUN 16

// Texels i.s0 .. i.s3 of row y (clamped on read) as one vector.
static inline __attribute__((always_inline)) float16 bilinear_taps4(texture2d_r source, int4 i,
                                                                    int y, int format) {
    return (float16)(read_image_as(source, (int2)(i.s0, y), format),
                     read_image_as(source, (int2)(i.s1, y), format),
                     read_image_as(source, (int2)(i.s2, y), format),
                     read_image_as(source, (int2)(i.s3, y), format));
}

// tex2D_bilinear of four texels of a row at once: taps i0 and i1 of rows y0 and y0 + 1, mixed by
// px across and py down.
static inline __attribute__((always_inline)) float16
bilinear_texels4(texture2d_r source, int4 i0, int4 i1, int y0, float4 px, float py, int format) {
    const float16 t = px.s0000111122223333;
    return mix(
        mix(bilinear_taps4(source, i0, y0, format), bilinear_taps4(source, i1, y0, format), t),
        mix(bilinear_taps4(source, i0, y0 + 1, format), bilinear_taps4(source, i1, y0 + 1, format),
            t),
        py);
}

// bilinear_texels4 where every tap i0, i0 + 1 lies inside the row, of a float texture in a
// buffer: each pair of taps loads as one vector, without the clamp and format test of a read.
// The arithmetic is bilinear_texels4's, so it gives its values.
#ifdef MVNT_TEXTURE_BUFFERS
static inline __attribute__((always_inline)) float8 bilinear_pair(texture2d_r source, int row,
                                                                  int i, int format) {
    const int at = 4 * (row * source->width + i);
    if (format == MVNT_TEXTURE_RGBA32F) {
        return vload8(0, (__global const float*)(source + 1) + at);
    }
    return vload_half8(0, (__global const half*)(source + 1) + at);
}

static inline __attribute__((always_inline)) float16
bilinear_pairs4(texture2d_r source, int4 i0, int y0, float4 px, float py, int format) {
    const int h = source->height;
    const int r0 = clamp(y0, 0, h - 1);
    const int r1 = clamp(y0 + 1, 0, h - 1);
    const float8 a0 = bilinear_pair(source, r0, i0.s0, format);
    const float8 a1 = bilinear_pair(source, r0, i0.s1, format);
    const float8 a2 = bilinear_pair(source, r0, i0.s2, format);
    const float8 a3 = bilinear_pair(source, r0, i0.s3, format);
    const float8 b0 = bilinear_pair(source, r1, i0.s0, format);
    const float8 b1 = bilinear_pair(source, r1, i0.s1, format);
    const float8 b2 = bilinear_pair(source, r1, i0.s2, format);
    const float8 b3 = bilinear_pair(source, r1, i0.s3, format);
    const float16 t = px.s0000111122223333;
    return mix(mix((float16)(a0.lo, a1.lo, a2.lo, a3.lo), (float16)(a0.hi, a1.hi, a2.hi, a3.hi), t),
               mix((float16)(b0.lo, b1.lo, b2.lo, b3.lo), (float16)(b0.hi, b1.hi, b2.hi, b3.hi), t),
               py);
}

// Whether sixteen texels whose first taps run from first to last (in order) can take
// bilinear_pairs4.
static inline bool bilinear_pairs_inside(texture2d_r source, int first, int last, int format) {
    return first >= 0 && last + 1 < source->width &&
           (format == MVNT_TEXTURE_RGBA32F || format == MVNT_TEXTURE_RGBA16F);
}
#else
static inline __attribute__((always_inline)) float16
bilinear_pairs4(texture2d_r source, int4 i0, int y0, float4 px, float py, int format) {
    return bilinear_texels4(source, i0, i0 + 1, y0, px, py, format);
}

static inline bool bilinear_pairs_inside(texture2d_r source, int first, int last, int format) {
    return false;
}
#endif

// texel_axis_coord of sixteen texels. The program's unsafe maths turns a division by a common
// divisor into a product with its reciprocal; one remainder step makes it the quotient again.
static inline float16 bilinear_axis16(float16 gx, int size) {
    if (size <= 1) {
        return (float16)(0.5f);
    }
    const float d = (float)(size - 1);
    const float r = 1.0f / d;
    const float16 q = gx * r;
    return fma(fma(-q, (float16)(d), gx), (float16)(r), q);
}

// The taps of the run of texels x0 .. x0 + 15 of row y of a destination of `size`, as
// tex2D_bilinear at resample_position finds them; `pairs` where bilinear_pairs4 serves.
typedef struct {
    int16 i0;
    float16 px;
    int y0;
    float py;
    bool pairs;
} BilinearRun;

static inline __attribute__((always_inline)) BilinearRun
bilinear_run_taps(texture2d_r source, int2 size, int x0, int y, int format) {
    // The product and the tenth's shift round apart, as in the one-texel form.
#pragma OPENCL FP_CONTRACT OFF
    const int2 source_size = get_texture_dim(source);
    const float16 gx = convert_float16(
        (int16)(x0) + (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const float16 q = bilinear_axis16(gx, size.x);
    const float16 cx = q * (float)(source_size.x - 1) - 0.1f;
    const float cy = texel_axis_coord(y, size.y) * (float)(source_size.y - 1) - 0.1f;
    const float16 ux = floor(cx);
    BilinearRun run;
    run.px = cx - ux;
    run.i0 = convert_int16(ux);
    const float vy = floor(cy);
    run.py = cy - vy;
    run.y0 = (int)vy;
    run.pairs = bilinear_pairs_inside(source, run.i0.s0, run.i0.sf, format);
    return run;
}

// Texels 4q .. 4q + 3 of the run; q a constant at every call.
static inline __attribute__((always_inline)) float16
bilinear_run_quad(texture2d_r source, const BilinearRun* run, int q, int format) {
    const int4 i0 = q == 0   ? run->i0.s0123
                    : q == 1 ? run->i0.s4567
                    : q == 2 ? run->i0.s89ab
                             : run->i0.scdef;
    const float4 px = q == 0   ? run->px.s0123
                      : q == 1 ? run->px.s4567
                      : q == 2 ? run->px.s89ab
                               : run->px.scdef;
    if (run->pairs) {
        return bilinear_pairs4(source, i0, run->y0, px, run->py, format);
    }
    return bilinear_texels4(source, i0, i0 + 1, run->y0, px, run->py, format);
}

// The run of texels x0 .. x0 + 15 of row y, as tex2D_bilinear at resample_position gives each.
static inline __attribute__((always_inline)) void
bilinear_run(texture2d_r source, texture2d_w destination, int2 size, int x0, int y, int format) {
    const BilinearRun run = bilinear_run_taps(source, size, x0, y, format);
    write_texels4(destination, bilinear_run_quad(source, &run, 0, format), (int2)(x0, y));
    write_texels4(destination, bilinear_run_quad(source, &run, 1, format), (int2)(x0 + 4, y));
    write_texels4(destination, bilinear_run_quad(source, &run, 2, format), (int2)(x0 + 8, y));
    write_texels4(destination, bilinear_run_quad(source, &run, 3, format), (int2)(x0 + 12, y));
}

__kernel void kernel_bilinear(texture2d_r source, texture2d_w destination) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, MVNT_BILINEAR_RUN, destination);
    // One format test per run; the common float formats get loops of their own.
    const int format = get_texture_format(source);
    if (format == MVNT_TEXTURE_RGBA32F) {
        bilinear_run(source, destination, size, x0, y, MVNT_TEXTURE_RGBA32F);
    } else if (format == MVNT_TEXTURE_RGBA16F) {
        bilinear_run(source, destination, size, x0, y, MVNT_TEXTURE_RGBA16F);
    } else {
        bilinear_run(source, destination, size, x0, y, format);
    }
}

__kernel void kernel_bicubic(texture2d_r source, texture2d_w destination) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_bicubic(source, p.x, p.y), texel.gid);
}

__kernel void kernel_smooth_bicubic(texture2d_r source, texture2d_w destination) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_smooth_bicubic(source, p.x, p.y), texel.gid);
}

// tex2D_box_average of four texels of a row at once, the 3 x 3 texels around columns c of rows
// y0 - 1 to y0 + 1, added in its order; `run` when c holds four consecutive columns whose
// neighbours lie inside the row, which load as vectors.
static inline __attribute__((always_inline)) float16
box_average_texels4(texture2d_r source, int4 c, int y0, bool run, int format) {
    const int2 ss = get_texture_dim(source);
    float16 sum = (float16)(0.0f);
    for (int j = -1; j <= 1; ++j) {
        const int y = clamp(y0 + j, 0, ss.y - 1);
        for (int i = -1; i <= 1; ++i) {
            if (run) {
                sum += read_texels4_as(source, (int2)(c.s0 + i, y), format);
            } else {
                sum += bilinear_taps4(source, c + i, y, format);
            }
        }
    }
    const float16 mean = sum * (1.0f / 9.0f);
    return (float16)(mean.s012, 1.0f, mean.s456, 1.0f, mean.s89a, 1.0f, mean.scde, 1.0f);
}

// The run of texels x0 .. x0 + 15 of row y, as tex2D_box_average at resample_position gives each.
static inline __attribute__((always_inline)) void
box_average_run(texture2d_r source, texture2d_w destination, int2 size, int x0, int y, int format) {
    // The product and the tenth's shift round apart, as in the one-texel form.
#pragma OPENCL FP_CONTRACT OFF
    const int2 ss = get_texture_dim(source);
    const int16 lanes = (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const float16 cx =
        bilinear_axis16(convert_float16((int16)(x0) + lanes), size.x) * (float)(ss.x - 1) - 0.1f;
    const float cy = texel_axis_coord(y, size.y) * (float)(ss.y - 1) - 0.1f;
    const int16 c = convert_int16(floor(cx));
    const int y0 = (int)run_floor(cy);
    const bool run = c.s0 >= 1 && c.s0 + 16 < ss.x && mvnt_all(c == (int16)(c.s0) + lanes);
    write_texels4(destination, box_average_texels4(source, c.s0123, y0, run, format),
                  (int2)(x0, y));
    write_texels4(destination, box_average_texels4(source, c.s4567, y0, run, format),
                  (int2)(x0 + 4, y));
    write_texels4(destination, box_average_texels4(source, c.s89ab, y0, run, format),
                  (int2)(x0 + 8, y));
    write_texels4(destination, box_average_texels4(source, c.scdef, y0, run, format),
                  (int2)(x0 + 12, y));
}

// A run of texels per work-item, as kernel_bilinear; at a scale near 1 the columns of a run are
// consecutive and its reads are vector loads.
__kernel void kernel_box_average(texture2d_r source, texture2d_w destination) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, MVNT_BILINEAR_RUN, destination);
    const int format = get_texture_format(source);
    if (format == MVNT_TEXTURE_RGBA32F) {
        box_average_run(source, destination, size, x0, y, MVNT_TEXTURE_RGBA32F);
    } else if (format == MVNT_TEXTURE_RGBA16F) {
        box_average_run(source, destination, size, x0, y, MVNT_TEXTURE_RGBA16F);
    } else {
        box_average_run(source, destination, size, x0, y, format);
    }
}

__kernel void kernel_crop(texture2d_r source, texture2d_w destination, int origin_left,
                          int origin_top) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const int2 from = texel.gid + (int2)(origin_left, origin_top);
    write_image(destination, read_image(source, from), texel.gid);
}

__kernel void kernel_flip(texture2d_r source, texture2d_w destination, uint horizon,
                          uint vertical) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const int2 last = texel.size - 1;
    const int2 from = (int2)(horizon != 0 ? last.x - texel.gid.x : texel.gid.x,
                             vertical != 0 ? last.y - texel.gid.y : texel.gid.y);
    write_image(destination, read_image(source, from), texel.gid);
}

// up 1: a quarter turn counter-clockwise; 2: clockwise; any other value copies.
__kernel void kernel_rotate90(texture2d_r source, texture2d_w destination, int up) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const int2 gid = texel.gid;
    const int2 last = texel.size - 1;
    const int2 from = up == 1   ? (int2)(last.y - gid.y, gid.x)
                      : up == 2 ? (int2)(gid.y, last.x - gid.x)
                                : gid;
    write_image(destination, read_image(source, from), texel.gid);
}
