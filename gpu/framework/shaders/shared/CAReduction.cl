// Chromatic-aberration reduction: the chroma average that evens out colour fringes along one axis
// per pass.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Replaces a and b of each texel by their mean over 2 size + 1 texels along `step`, keeping its
// lightness and alpha.
__kernel void kernel_saturation_average(read_only image2d_t source,
                                        write_only image2d_t destination, int size, int2 step) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_image_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 span = convert_float2(max(texel.size - 1, (int2)(1)));
    const int2 g =
        convert_int2(convert_float2(texel.gid) / span * convert_float2(get_image_dim(source)));
    float2 sum = (float2)(0.0f);
    for (int j = -size; j <= size; ++j) {
        sum += VEXrgb2lab(read_image(source, g + j * step).xyz).yz;
    }
    const float4 centre = read_image(source, g);
    const float3 lab = VEXrgb2lab(centre.xyz);
    const float2 ab = sum / (float)(2 * size + 1);
    write_image(destination, (float4)(VEXlab2rgb((float3)(lab.x, ab)), centre.w), texel.gid);
}
