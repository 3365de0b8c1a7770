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
