// One-dimensional convolution of a float plane (one channel of an image, in rows), along x or y.
// The taps are centred on element size / 2 and applied once each.

// Where tap position j (on an axis of n values) reads, or -1 when the tap contributes nothing.
static inline int convolve_tap(int j, int n, int address) {
    if (j >= 0 && j < n) {
        return j;
    }
    switch (address) {
    case MVNT_ADDRESS_BORDER:
        return -1;
    case MVNT_ADDRESS_WRAP:
        j = j < 0 ? -j : 2 * n - 1 - j;
        return j >= 0 && j < n ? j : -1;
    default:
        return j < 0 ? 0 : n - 1;
    }
}

// One output of the convolution at plane index `index`: `stride` steps along the convolved axis
// of length `n`, the output at `pos` on it.
static inline void convolve_one(__global const float* scl, __global float* tcl,
                                __global const float* weights, int size, int address, int index,
                                int pos, int n, int stride) {
    if (size == 0) {
        tcl[index] = scl[index];
        return;
    }
    const int half_size = size / 2;
    const int line = index - pos * stride;
    float sum = 0.0f;
    // Away from the edges every tap reads inside the line: no addressing per tap.
    if (pos >= half_size && pos + size - half_size <= n) {
        __global const float* from = scl + index - half_size * stride;
        for (int k = 0; k < size; ++k) {
            sum += weights[k] * from[k * stride];
        }
        tcl[index] = sum;
        return;
    }
    for (int k = 0; k < size; ++k) {
        const int j = convolve_tap(pos + k - half_size, n, address);
        if (j >= 0) {
            sum += weights[k] * scl[line + j * stride];
        }
    }
    tcl[index] = sum;
}

// Outputs along x one work-item computes when `run` (argument 8) asks for more than one: the
// device runs work-items one after another, so sixteen neighbours away from the edges go as one
// vector, each lane with the single output's arithmetic.
#define CONVOLVE_RUN 16

static inline void convolve_plane(__global const float* scl, __global float* tcl, int w, int h,
                                  __global const float* weights, int size, int address, int run,
                                  bool horizontal) {
    run = run == CONVOLVE_RUN ? run : 1;
    const int x = get_global_id(0) * run;
    const int y = get_global_id(1);
    if (x >= w || y >= h) {
        return;
    }
    const int half_size = size / 2;
    const int index = y * w + x;
    const int pos = horizontal ? x : y;
    const int n = horizontal ? w : h;
    const int stride = horizontal ? 1 : w;
    // The last output of the run along the convolved axis.
    const int end = horizontal ? x + run - 1 : y;
    if (run > 1 && size > 0 && x + run <= w && pos >= half_size && end + size - half_size <= n) {
        __global const float* from = scl + index - half_size * stride;
        float16 sum = (float16)(0.0f);
        for (int k = 0; k < size; ++k) {
            sum += weights[k] * vload16(0, from + k * stride);
        }
        vstore16(sum, 0, tcl + index);
        return;
    }
    for (int k = 0; k < run && x + k < w; ++k) {
        convolve_one(scl, tcl, weights, size, address, index + k, horizontal ? x + k : y, n,
                     stride);
    }
}

__kernel void kernel_convolve_horizontal(__global const float* scl, __global float* tcl, int w,
                                         int h, __global const float* weights, int size,
                                         int address, int channel_index, int run) {
    (void)channel_index;
    convolve_plane(scl, tcl, w, h, weights, size, address, run, true);
}

__kernel void kernel_convolve_vertical(__global const float* scl, __global float* tcl, int w, int h,
                                       __global const float* weights, int size, int address,
                                       int channel_index, int run) {
    (void)channel_index;
    convolve_plane(scl, tcl, w, h, weights, size, address, run, false);
}

// The same convolution over all four channels of a texture at once, for filters whose filtered
// channels share their taps: no split into planes and no merge. Channels whose bit is clear in
// `filtered` keep the source's value. Each work-item carries RGBA_RUN texels of a row, four to
// a vector, so the sums of one tap go as sixteen lanes.
#define RGBA_RUN 16

static inline __attribute__((always_inline)) void
convolve_rgba_run(texture2d_r source, texture2d_w target, __global const float* weights, int size,
                  int2 gid, int2 step, int16 keep, int format) {
    const int half_size = size / 2;
    const int2 first = gid - half_size * step;
    float16 s0 = (float16)(0.0f);
    float16 s1 = (float16)(0.0f);
    float16 s2 = (float16)(0.0f);
    float16 s3 = (float16)(0.0f);
    for (int k = 0; k < size; ++k) {
        const float wk = weights[k];
        const int2 at = first + k * step;
        s0 += wk * read_image4_as(source, at, format);
        s1 += wk * read_image4_as(source, at + (int2)(4, 0), format);
        s2 += wk * read_image4_as(source, at + (int2)(8, 0), format);
        s3 += wk * read_image4_as(source, at + (int2)(12, 0), format);
    }
    write_image4(target, select(s0, read_image4_as(source, gid, format), keep), gid);
    write_image4(target, select(s1, read_image4_as(source, gid + (int2)(4, 0), format), keep),
                 gid + (int2)(4, 0));
    write_image4(target, select(s2, read_image4_as(source, gid + (int2)(8, 0), format), keep),
                 gid + (int2)(8, 0));
    write_image4(target, select(s3, read_image4_as(source, gid + (int2)(12, 0), format), keep),
                 gid + (int2)(12, 0));
}

// One texel near an edge, its taps addressed one by one as convolve_one addresses them.
static inline float4 convolve_rgba_texel(texture2d_r source, __global const float* weights,
                                         int size, int address, int2 gid, int2 step, int2 extent,
                                         int4 keep) {
    const int half_size = size / 2;
    const int pos = step.x != 0 ? gid.x : gid.y;
    const int n = step.x != 0 ? extent.x : extent.y;
    const int2 line = gid - pos * step;
    float4 sum = (float4)(0.0f);
    for (int k = 0; k < size; ++k) {
        const int j = convolve_tap(pos + k - half_size, n, address);
        if (j >= 0) {
            sum += weights[k] * read_image(source, line + j * step);
        }
    }
    return select(sum, read_image(source, gid), keep);
}

static inline void convolve_rgba(texture2d_r source, texture2d_w target,
                                 __global const float* weights, int size, int address,
                                 uint filtered, int2 step) {
    const int2 extent = get_texture_dim(source);
    const int2 gid = (int2)(get_global_id(0) * RGBA_RUN, get_global_id(1));
    if (gid.x >= extent.x || gid.y >= extent.y) {
        return;
    }
    const int4 keep = (int4)((filtered & 1u) == 0 ? -1 : 0, (filtered & 2u) == 0 ? -1 : 0,
                             (filtered & 4u) == 0 ? -1 : 0, (filtered & 8u) == 0 ? -1 : 0);
    const int half_size = size / 2;
    const int pos = step.x != 0 ? gid.x : gid.y;
    const int n = step.x != 0 ? extent.x : extent.y;
    // The run's last texel along the convolved axis.
    const int end = pos + (step.x != 0 ? RGBA_RUN - 1 : 0);
    if (gid.x + RGBA_RUN <= extent.x && pos >= half_size && end + size - half_size <= n) {
        const int16 keep16 = (int16)(keep, keep, keep, keep);
        // One test of the format per work-item: the loop is compiled for float texels alone.
        if (get_texture_format(source) == MVNT_TEXTURE_RGBA32F) {
            convolve_rgba_run(source, target, weights, size, gid, step, keep16,
                              MVNT_TEXTURE_RGBA32F);
        } else {
            convolve_rgba_run(source, target, weights, size, gid, step, keep16,
                              get_texture_format(source));
        }
        return;
    }
    for (int k = 0; k < RGBA_RUN && gid.x + k < extent.x; ++k) {
        const int2 at = gid + (int2)(k, 0);
        write_image(target,
                    convolve_rgba_texel(source, weights, size, address, at, step, extent, keep),
                    at);
    }
}

__kernel void kernel_convolve_rgba_horizontal(texture2d_r source, texture2d_w target,
                                              __global const float* weights, int size, int address,
                                              uint filtered) {
    convolve_rgba(source, target, weights, size, address, filtered, (int2)(1, 0));
}

__kernel void kernel_convolve_rgba_vertical(texture2d_r source, texture2d_w target,
                                            __global const float* weights, int size, int address,
                                            uint filtered) {
    convolve_rgba(source, target, weights, size, address, filtered, (int2)(0, 1));
}
