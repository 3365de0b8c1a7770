// Small kernels the command class and filter tests run through a Function or Kernel given
// this file's path as their library.
__constant sampler_t nearest =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void kernel_add_one(read_only image2d_t source, write_only image2d_t destination) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_image_width(destination) || gid.y >= get_image_height(destination)) {
        return;
    }
    write_imagef(destination, gid, read_imagef(source, nearest, gid) + (float4)(1.0f));
}

__kernel void kernel_fill(write_only image2d_t destination, float value) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_image_width(destination) || gid.y >= get_image_height(destination)) {
        return;
    }
    write_imagef(destination, gid, (float4)(value));
}

// Each work item inside the extent writes the number of work dimensions it ran in.
__kernel void kernel_mark_ids(__global int* marks, int width, int height, int depth) {
    const size_t x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
    if (x >= width || y >= height || z >= depth) {
        return;
    }
    marks[(z * height + y) * width + x] = (int)get_work_dim();
}
