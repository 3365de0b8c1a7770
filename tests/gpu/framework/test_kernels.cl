// Small kernels the command class and filter tests run through a Function or Kernel given
// this file's path as their library; the texture layer is put in front of such programs.
#include "gpu/framework/shaders/lib/common.cl"

#include "gpu/framework/shaders/lib/opencl/common.cl"

#include "gpu/framework/shaders/lib/resample.cl"

__kernel void kernel_add_one(texture2d_r source, texture2d_w destination) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_texture_width(destination) || gid.y >= get_texture_height(destination)) {
        return;
    }
    write_image(destination, read_image(source, gid) + (float4)(1.0f), gid);
}

__kernel void kernel_fill(texture2d_w destination, float value) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_texture_width(destination) || gid.y >= get_texture_height(destination)) {
        return;
    }
    write_image(destination, (float4)(value), gid);
}

// Each work item inside the extent writes the number of work dimensions it ran in.
__kernel void kernel_mark_ids(__global int* marks, int width, int height, int depth) {
    const size_t x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
    if (x >= width || y >= height || z >= depth) {
        return;
    }
    marks[(z * height + y) * width + x] = (int)get_work_dim();
}

// One texel per work-item: the readable form the program's kernel_box_average is tested against.
__kernel void kernel_box_average_texelwise(texture2d_r source, texture2d_w destination) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float2 p = sampled_position(get_texture_dim(source), texel.size, texel.gid);
    write_image(destination, tex2D_box_average(source, p.x, p.y), texel.gid);
}
