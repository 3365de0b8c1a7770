// Separable grey-scale morphology: one pass takes the per-channel maximum (dilate) or minimum
// (erode) along `step` over 2 size + 1 texels. Dilation starts from 0 and erosion from 1, so
// their results lie at or above 0 and at or below 1 respectively.

// The source texel a destination texel stands for: itself at equal sizes, else gid / (size - 1)
// of the source extent, truncated (a single row or column maps to 0). The scaled form would put
// the last column and row at the extent itself and drop their inner neighbour from the window.
static inline int2 morph_position(int2 gid, int2 size, int2 source_size) {
    if (size.x == source_size.x && size.y == source_size.y) {
        return gid;
    }
    const float2 span = convert_float2(max(size - 1, (int2)(1)));
    return convert_int2(convert_float2(gid) / span * convert_float2(source_size));
}

__kernel void kernel_dilate(texture2d_r source, texture2d_w destination, int size, int2 step) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 p = morph_position(texel.gid, texel.size, get_texture_dim(source));
    float4 result = (float4)(0.0f);
    for (int j = -size; j <= size; ++j) {
        result = fmax(result, read_image(source, p + j * step));
    }
    write_image(destination, result, texel.gid);
}

__kernel void kernel_erode(texture2d_r source, texture2d_w destination, int size, int2 step) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 p = morph_position(texel.gid, texel.size, get_texture_dim(source));
    float4 result = (float4)(1.0f);
    for (int j = -size; j <= size; ++j) {
        result = fmin(result, read_image(source, p + j * step));
    }
    write_image(destination, result, texel.gid);
}
