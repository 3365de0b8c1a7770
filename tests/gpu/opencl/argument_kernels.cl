// One kernel with an argument of each kind the host binds, for the argument checks.
__kernel void kernel_argument_kinds(__read_only image2d_t source, __global float* values,
                                    float gain, int count, __read_only image3d_t volume) {
    const int i = (int)get_global_id(0);
    if (i < count) {
        values[i] =
            gain * read_imagef(source, (int2)(i, 0)).x + read_imagef(volume, (int4)(0, 0, 0, 0)).x;
    }
}
