// A test chart: rows x cols patches of the Lab colours in color_map (three floats a patch, row 0
// at the bottom), on opaque black. The top pixel row lies beyond the grid and stays black.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

__kernel void kernel_color_checker(texture2d_r inTexture, texture2d_w outTexture,
                                   __global const float* color_map, int rows, int cols) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    float4 colour = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    const float2 coords = convert_float2(texel.gid) / convert_float2(texel.size);
    const int i = (int)floor(coords.x * (float)cols);
    const int j = (int)floor((1.0f - coords.y) * (float)rows);
    const int n = j * cols + i;
    if (n >= 0 && n < rows * cols) {
        colour = (float4)(VEXlab2rgb(vload3(n, color_map)), 1.0f);
    }
    write_image(outTexture, colour, texel.gid);
}
