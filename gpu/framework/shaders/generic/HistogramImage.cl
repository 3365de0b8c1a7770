// First histogram pass: each work group counts its pixels into a local histogram with local
// atomics and writes it to its own block of the partial buffer, so no global atomics are needed.
#include "gpu/framework/shaders/lib/histogram_common.cl"

__kernel void kernel_histogram_image(texture2d_r img, int luma_type, __global uint* partial,
                                     int num_groups) {
    __local uint counts[MVNT_HISTOGRAM_BLOCK];
    const int group = get_group_id(1) * get_num_groups(0) + get_group_id(0);
    // Uniform across the group, so no item waits at a barrier the others skipped.
    if (group >= num_groups) {
        return;
    }
    const int tid = get_local_id(1) * get_local_size(0) + get_local_id(0);
    const int items = get_local_size(0) * get_local_size(1);
    for (int e = tid; e < MVNT_HISTOGRAM_BLOCK; e += items) {
        counts[e] = 0;
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    // The grid may be smaller than the image (the host bounds the number of groups, and so the
    // partial buffer): each item counts every texel its position repeats at over the grid.
    const int2 size = get_texture_dim(img);
    const float3 weights = histogram_luma_weights(luma_type);
    for (int y = get_global_id(1); y < size.y; y += get_global_size(1)) {
        for (int x = get_global_id(0); x < size.x; x += get_global_size(0)) {
            const float3 rgb = read_image(img, (int2)(x, y)).xyz;
            const float luma = dot(rgb, weights);
            atomic_inc(&counts[histogram_counter(rgb.x)]);
            atomic_inc(&counts[MVNT_HISTOGRAM_COUNTERS + histogram_counter(rgb.y)]);
            atomic_inc(&counts[2 * MVNT_HISTOGRAM_COUNTERS + histogram_counter(rgb.z)]);
            atomic_inc(&counts[3 * MVNT_HISTOGRAM_COUNTERS + histogram_counter(luma)]);
        }
    }
    barrier(CLK_LOCAL_MEM_FENCE);

    __global uint* block = partial + group * MVNT_HISTOGRAM_BLOCK;
    for (int e = tid; e < MVNT_HISTOGRAM_BLOCK; e += items) {
        block[e] = counts[e];
    }
}
