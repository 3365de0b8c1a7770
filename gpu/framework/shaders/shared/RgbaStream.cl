// Transfers between a float RGBA buffer and a 2D texture: the buffer holds rows of width texels,
// four floats a texel, without gaps. One work item per texel of the image argument. The colour
// forms convert between ACES AP0 and ACEScct on the way; the 8-bit forms move bytes.
#include "gpu/framework/shaders/shared/spaces/ACEScct.cl"
#include "gpu/framework/shaders/shared/spaces/LinearRgb.cl"

static inline size_t rgba_stream_index(Texel2d texel) {
    return (size_t)texel.gid.y * (size_t)texel.size.x + (size_t)texel.gid.x;
}

__kernel void kernel_buffer_to_texture(__global const float* p_Input, texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, vload4(rgba_stream_index(texel), p_Input), texel.gid);
}

__kernel void kernel_texture_to_buffer(texture2d_r source, __global float* p_Output) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    vstore4(read_image(source, texel.gid), rgba_stream_index(texel), p_Output);
}

__kernel void kernel_buffer_to_texture_ap0_acescct(__global const float* p_Input,
                                                   texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, aces_ap0_to_acescct(vload4(rgba_stream_index(texel), p_Input)),
                texel.gid);
}

__kernel void kernel_texture_to_buffer_acescct_ap0(texture2d_r source, __global float* p_Output) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    vstore4(acescct_to_aces_ap0(read_image(source, texel.gid)), rgba_stream_index(texel), p_Output);
}

// Rows of row_bytes bytes, four bytes a texel.
__kernel void kernel_rgba8b_to_texture(__global const uchar* p_Input, texture2d_w destination,
                                       uint row_bytes) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * row_bytes + (size_t)texel.gid.x * 4;
    write_image(destination, convert_float4(vload4(0, p_Input + i)) * (1.0f / 255.0f), texel.gid);
}

// Rounded and saturated, so that white stays 255 and out-of-range values do not wrap.
__kernel void kernel_texture_to_rgba8b(texture2d_r source, __global uchar* p_Output,
                                       uint row_bytes) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * row_bytes + (size_t)texel.gid.x * 4;
    vstore4(convert_uchar4_sat_rte(read_image(source, texel.gid) * 255.0f), 0, p_Output + i);
}
