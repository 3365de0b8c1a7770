// Test-only kernels appended to the embedded program in place of the library probes: each runs
// the shared colour functions of the film kernels on the given colours for the host to compare.

// Per input colour c, in this order: VEXrgb2lab, VEXlab2rgb, VEXLab_2_Lch, VEXLch_2_Lab,
// VEXrgb2hsv, VEXhsv2rgb, VEXrgb2yuv_n, VEXyuv_n2rgb, VEXsrgb2rgb, VEXrgb2srgb,
// rec709 linear to gamma, rec709 gamma to linear, aces_ap0_to_acescct and back,
// linear_rgb_to_acescct and back, linear_rgb_to_acescct.
#define COLOUR_PROBE_OUTPUTS 15

__kernel void probe_colour_helpers(__global const float4* in, __global float4* out) {
    const int i = get_global_id(0);
    const float4 c = in[i];
    __global float4* o = out + i * COLOUR_PROBE_OUTPUTS;
    o[0] = (float4)(VEXrgb2lab(c.xyz), 0.0f);
    o[1] = (float4)(VEXlab2rgb(c.xyz), 0.0f);
    o[2] = (float4)(VEXLab_2_Lch(c.xyz), 0.0f);
    o[3] = (float4)(VEXLch_2_Lab(c.xyz), 0.0f);
    o[4] = (float4)(VEXrgb2hsv(c.xyz), 0.0f);
    o[5] = (float4)(VEXhsv2rgb(c.xyz), 0.0f);
    o[6] = (float4)(VEXrgb2yuv_n(c.xyz), 0.0f);
    o[7] = (float4)(VEXyuv_n2rgb(c.xyz), 0.0f);
    o[8] = (float4)(VEXsrgb2rgb(c.xyz), 0.0f);
    o[9] = (float4)(VEXrgb2srgb(c.xyz), 0.0f);
    o[10] = (float4)(rec709_linear_to_rec709_gamma22(c.xyz), 0.0f);
    o[11] = (float4)(rec709_gamma22_to_rec709_linear(c.xyz), 0.0f);
    o[12] = acescct_to_aces_ap0(aces_ap0_to_acescct(c));
    o[13] = acescct_to_linear_rgb(linear_rgb_to_acescct(c));
    o[14] = linear_rgb_to_acescct(c);
}
