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

static inline void morph_pass(texture2d_r source, texture2d_w destination, int size, int2 step,
                              int run, float start, bool dilate) {
    const int2 size2 = get_texture_dim(destination);
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    run = clamp(run, 1, MORPH_RUN);
    const int2 base = gid * (1 + step * (run - 1));
    if (base.x >= size2.x || base.y >= size2.y) {
        return;
    }
    const int2 p = morph_position(base, size2, get_texture_dim(source));
    float4 result[MORPH_RUN];
    for (int j = 0; j < run; ++j) {
        result[j] = (float4)(start);
    }
    for (int k = -size; k < run + size; ++k) {
        const float4 v = read_image(source, p + k * step);
        for (int j = max(0, k - size); j <= min(run - 1, k + size); ++j) {
            result[j] = dilate ? fmax(result[j], v) : fmin(result[j], v);
        }
    }
    for (int j = 0; j < run; ++j) {
        const int2 at = base + j * step;
        if (at.x < size2.x && at.y < size2.y) {
            write_image(destination, result[j], at);
        }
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
