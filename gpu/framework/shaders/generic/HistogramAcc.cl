// Second histogram pass: sums the groups' partial blocks entry by entry. Any grid and work-group
// size covers every entry, since each item strides over the block by the global size.
#include "gpu/framework/shaders/generic/HistogramImage.cl"

__kernel void kernel_sum_partial_histogram_image(__global const uint* partial, int num_groups,
                                                 __global uint* histogram) {
    for (int entry = get_global_id(0); entry < MVNT_HISTOGRAM_BLOCK; entry += get_global_size(0)) {
        uint sum = 0;
        for (int g = 0; g < num_groups; ++g) {
            sum += partial[entry + g * MVNT_HISTOGRAM_BLOCK];
        }
        histogram[entry] = sum;
    }
}
