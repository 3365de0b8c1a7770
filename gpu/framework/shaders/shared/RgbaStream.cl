// Transfers between a float RGBA buffer and a 2D texture: the buffer holds rows of width texels,
// four floats a texel, without gaps. One work item per texel of the image argument.

static inline size_t rgba_stream_index(Texel2d texel) {
    return (size_t)texel.gid.y * (size_t)texel.size.x + (size_t)texel.gid.x;
}

__kernel void kernel_buffer_to_texture(__global const float* p_Input,
                                       __write_only image2d_t destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_image_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, vload4(rgba_stream_index(texel), p_Input), texel.gid);
}

__kernel void kernel_texture_to_buffer(__read_only image2d_t source, __global float* p_Output) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_image_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    vstore4(read_image(source, texel.gid), rgba_stream_index(texel), p_Output);
}
