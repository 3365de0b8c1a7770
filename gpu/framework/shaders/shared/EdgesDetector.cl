// Edge strength from the luma derivatives of a 3 x 3 neighbourhood: x carries the horizontal
// derivative, y the vertical one, z their product (1 above 0.02) and w the raw product. Built on
// KernelUtils, which the root file includes first.

__kernel void kernel_derivative_edges(texture2d_r source, texture2d_w destination, float radius,
                                      float edgeStrength) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 coord = get_texel_coords(texel);
    const MVNT_Kernel3x3Colors k = make_Kernel3x3Colors(source, coord, radius);
    const float luma = lum(sampled_color(source, texel.size, texel.gid).xyz);
    const float mask = clamp(mvnt_exp(1.0f - luma * luma), 0.0f, 1.0f);

    const float vd = (left_luma(k.bottom) + center_luma(k.bottom) + right_luma(k.bottom)) -
                     (left_luma(k.top) + center_luma(k.top) + right_luma(k.top));
    const float hd = (right_luma(k.mid) + right_luma(k.top) + right_luma(k.bottom)) -
                     (left_luma(k.mid) + left_luma(k.top) + left_luma(k.bottom));
    const float x = hd * hd * edgeStrength * mask;
    const float y = vd * vd * edgeStrength * mask;
    float z = x * y;
    const float o = z;
    if (z > 0.02f) {
        z = 1.0f;
    }
    const float4 edges = clamp((float4)(x, y, z, o), 0.0f, 1.0f);
    write_image(destination, clamp(3.0f * edges, 0.0f, 1.0f), texel.gid);
}
