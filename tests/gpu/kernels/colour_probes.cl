// Test-only kernels appended to the embedded program in place of the library probes: each runs
// the shared colour functions of the film kernels on the given colours for the host to compare.

#include "tests/gpu/kernels/stream_test_kernels.cl"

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

// Sixteen inputs per work-item through the 16-lane curves, one plane of outputs per curve in
// this order: colour16_pow at 2.4, 1 / 2.4 and 1 / 3, srgb_linearize16, srgb_encode16, lab_f16.
#define COLOUR16_PROBE_CURVES 6

__kernel void probe_colour16_curves(__global const float* in, __global float* out) {
    const int i = get_global_id(0);
    const int n = get_global_size(0) * 16;
    const float16 x = vload16(i, in);
    vstore16(colour16_pow(x, 2.4f), i, out);
    vstore16(colour16_pow(x, 1.0f / 2.4f), i, out + n);
    vstore16(colour16_pow(x, 1.0f / 3.0f), i, out + 2 * n);
    vstore16(srgb_linearize16(x), i, out + 3 * n);
    vstore16(srgb_encode16(x), i, out + 4 * n);
    vstore16(lab_f16(x), i, out + 5 * n);
}

// Sixteen colours per work-item through VEXrgb2lab16 and, taken as Lab, through VEXlab2rgb16.
// Channels in planes of n values: the inputs' three, then the three of each result.
__kernel void probe_colour16_lab(__global const float* in, __global float* out) {
    const int i = get_global_id(0);
    const int n = get_global_size(0) * 16;
    Colour16 c;
    c.x = vload16(i, in);
    c.y = vload16(i, in + n);
    c.z = vload16(i, in + 2 * n);
    const Colour16 lab = VEXrgb2lab16(c);
    const Colour16 back = VEXlab2rgb16(c);
    vstore16(lab.x, i, out);
    vstore16(lab.y, i, out + n);
    vstore16(lab.z, i, out + 2 * n);
    vstore16(back.x, i, out + 3 * n);
    vstore16(back.y, i, out + 4 * n);
    vstore16(back.z, i, out + 5 * n);
}

// The per-texel forms the wide kernels are held to, one work-item per texel.
__kernel void probe_ca_reduction_texel(texture2d_r source, texture2d_w destination,
                                       texture2d_r ca_path, texture2d_r average_text) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination, ca_reduction_texel(source, ca_path, average_text, size, gid), gid);
}

__kernel void probe_film_profile_texel(texture2d_r source, texture2d_w destination,
                                       texture3d_r under, texture3d_r normal, texture3d_r over,
                                       float opacity, float iso_index, float mixing_opacity,
                                       uint compression_enabled, float compression_impact,
                                       uint compensate_paper) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination,
                film_profile_texel(source, size, gid, under, normal, over, opacity, iso_index,
                                   mixing_opacity, compression_enabled, compression_impact,
                                   compensate_paper),
                gid);
}

__kernel void probe_film_print_texel(texture2d_r source, texture2d_w destination, texture3d_r DLut,
                                     float opacity) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination, film_print_texel(source, size, gid, DLut, opacity), gid);
}

__kernel void probe_output_blend_texel(texture2d_r inTexture, texture2d_w destination,
                                       texture2d_r source, float opacity) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination, output_blend_texel(inTexture, source, size, gid, opacity), gid);
}

__kernel void probe_film_saturation_texel(texture2d_r source, texture2d_w destination, float level,
                                          float saturation) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    const float4 c = sampled_color(source, size, gid);
    write_image(destination, (float4)(adjust_print_saturation(c, level, saturation).xyz, 1.0f),
                gid);
}

__kernel void probe_film_expand_texel(texture2d_r source, texture2d_w destination,
                                      float black_point, float white_point, float impact,
                                      MVNT_BlendingMode mode) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    const float4 c = sampled_color(source, size, gid);
    const float4 expanded = expand_range(c, black_point, white_point);
    write_image(destination, (float4)(blend(c, expanded, mode, impact).xyz, c.w), gid);
}

__kernel void probe_camera_profile_texel(texture2d_r source, texture2d_w destination,
                                         texture3d_r camera_lut) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination, camera_profile_texel(source, size, gid, camera_lut), gid);
}

__kernel void probe_stream_transform_texel(
    texture2d_r source, texture2d_w destination, texture3d_r transform_lut,
    MVNT_GammaParameters gamma_params, MVNT_LogParameters log_params, float16 cs_forward_matrix,
    float16 cs_inverse_matrix, MVNT_TransformDirection direction, uint transform_lut_enabled,
    uint transform_function_enabled, uint acescct_shadows_compression, float impact) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    write_image(destination,
                stream_transform_texel(source, size, gid, transform_lut, gamma_params, log_params,
                                       cs_forward_matrix, cs_inverse_matrix, direction,
                                       transform_lut_enabled, transform_function_enabled,
                                       acescct_shadows_compression, impact),
                gid);
}

// The colour head one texel per work-item, through its per-texel steps.
__kernel void probe_color_head_texel(texture2d_r inTexture, texture2d_w outTexture,
                                     texture2d_r overscan_mask, float yellow, float magenta,
                                     float cyan, float compensation, float preserve_exposure,
                                     float shadows_tone, float midtones_tone, float highlights_tone,
                                     float opacity, MVNT_BlendingMode blending, float4 filtration,
                                     float16 midtones_balance, float16 shadows_balance,
                                     float16 highlights_balance, int settings_hold) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(outTexture);
    const float4 c = sampled_color(inTexture, size, gid);
    float3 toned = color_head_toning3(c.xyz, filtration.xyz, compensation, preserve_exposure,
                                      blending, color_head_balance3(midtones_balance),
                                      color_head_balance3(shadows_balance),
                                      color_head_balance3(highlights_balance));
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        toned = mix(c.xyz, toned, sampled_color(overscan_mask, size, gid).xyz);
    }
    write_image(outTexture, (float4)(blend(c.xyz, toned, blending, opacity), c.w), gid);
}
