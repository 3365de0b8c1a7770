// Size-tolerant reads and the pass kernel. A kernel reads its source at the destination texel
// with sampled_color: the texel itself when the sizes agree, a filtered sample otherwise.
#include "gpu/framework/shaders/lib/resample.cl"

// Where destination texel gid falls in the source, in source texels: corners map onto corners.
static inline float2 sampled_position(int2 source_size, int2 size, int2 gid) {
    Texel2d texel;
    texel.gid = gid;
    texel.size = size;
    return get_texel_coords(texel) * convert_float2(source_size - 1);
}

static inline MVNT_OVERLOAD float4 sampled_color(texture2d_r source, int2 size, int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_bilinear(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 bicubic_sampled_color(texture2d_r source, int2 size, int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_bicubic(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 smooth_bicubic_sampled_color(texture2d_r source, int2 size,
                                                                int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_smooth_bicubic(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 box_average_sampled_color(texture2d_r source, int2 size,
                                                             int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_box_average(source, p.x, p.y);
}

// Copies the source into the destination, resampled bilinearly when the sizes differ.
__kernel void kernel_morvanta_pass(texture2d_r source, texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, sampled_color(source, texel.size, texel.gid), texel.gid);
}
