// Transfers between a float RGBA buffer and a 2D texture: the buffer holds rows of width texels,
// four floats a texel, without gaps. One work item per texel of the image argument. The colour
// forms convert between ACES AP0 and ACEScct on the way; the 8-bit forms move bytes.
#include "gpu/framework/shaders/shared/spaces/ACEScct.cl"
#include "gpu/framework/shaders/shared/spaces/LinearRgb.cl"

static inline size_t rgba_stream_index(Texel2d texel) {
    return (size_t)texel.gid.y * (size_t)texel.size.x + (size_t)texel.gid.x;
}

__kernel void kernel_buffer_to_texture(__global const float* p_Input, texture2d_w destination) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    write_image(destination, vload4(rgba_stream_index(texel), p_Input), texel.gid);
}

__kernel void kernel_texture_to_buffer(texture2d_r source, __global float* p_Output) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(source));
    vstore4(read_image(source, texel.gid), rgba_stream_index(texel), p_Output);
}
