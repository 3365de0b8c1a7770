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
