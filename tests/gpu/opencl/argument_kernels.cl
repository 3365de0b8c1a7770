// One kernel with an argument of each kind the host binds, for the argument checks.
__kernel void kernel_argument_kinds(texture2d_r source, __global float* values, float gain,
                                    int count, texture3d_r volume) {
    const int i = (int)get_global_id(0);
    if (i < count) {
        values[i] = gain * read_image(source, (int2)(i, 0)).x + read_image(volume, (int3)(0)).x;
    }
}
