// Whole-texture copies into a destination of another size or orientation: the four resampling
// kernels (corners map onto corners) and the crop, flip and quarter-turn kernels. One work item
// per destination texel; texels are written unchanged, alpha included.

// The work item's texel in the destination.
static inline Texel2d destination_texel(texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    return texel;
}

// Where the texel falls in the source, in source texels; a one-texel extent samples the middle.
static inline float2 resample_position(texture2d_r source, Texel2d texel) {
    return sampled_position(get_texture_dim(source), texel.size, texel.gid);
}

__kernel void kernel_bilinear(texture2d_r source, texture2d_w destination) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_bilinear(source, p.x, p.y), texel.gid);
}

__kernel void kernel_bicubic(texture2d_r source, texture2d_w destination) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_bicubic(source, p.x, p.y), texel.gid);
}

__kernel void kernel_smooth_bicubic(texture2d_r source, texture2d_w destination) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_smooth_bicubic(source, p.x, p.y), texel.gid);
}

__kernel void kernel_box_average(texture2d_r source, texture2d_w destination) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 p = resample_position(source, texel);
    write_image(destination, tex2D_box_average(source, p.x, p.y), texel.gid);
}

__kernel void kernel_crop(texture2d_r source, texture2d_w destination, int origin_left,
                          int origin_top) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 from = texel.gid + (int2)(origin_left, origin_top);
    write_image(destination, read_image(source, from), texel.gid);
}

__kernel void kernel_flip(texture2d_r source, texture2d_w destination, uint horizon,
                          uint vertical) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 last = texel.size - 1;
    const int2 from = (int2)(horizon != 0 ? last.x - texel.gid.x : texel.gid.x,
                             vertical != 0 ? last.y - texel.gid.y : texel.gid.y);
    write_image(destination, read_image(source, from), texel.gid);
}

// up 1: a quarter turn counter-clockwise; 2: clockwise; any other value copies.
__kernel void kernel_rotate90(texture2d_r source, texture2d_w destination, int up) {
    const Texel2d texel = destination_texel(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 gid = texel.gid;
    const int2 last = texel.size - 1;
    const int2 from = up == 1   ? (int2)(last.y - gid.y, gid.x)
                      : up == 2 ? (int2)(gid.y, last.x - gid.x)
                                : gid;
    write_image(destination, read_image(source, from), texel.gid);
}
