// Output blend ("Total impact"): the processed image faded against the unprocessed one, without
// clamping. The alpha comes from the unprocessed image.

// The per-texel form, the reference of the kernel's runs.
static inline float4 output_blend_texel(texture2d_r inTexture, texture2d_r source, int2 size,
                                        int2 gid, float opacity) {
    const float4 processed = sampled_color(inTexture, size, gid);
    const float4 plain = sampled_color(source, size, gid);
    return (float4)(plain.xyz + (processed.xyz - plain.xyz) * opacity, plain.w);
}

// Sixteen processed texels faded against the unprocessed ones and written from x0 on.
static inline void output_blend16(texture2d_w outTexture, Texels16 processed, texture2d_r source,
                                  float opacity, int2 size, int x0, int y) {
    Texels16 plain = texels16_resampled(source, size, x0, y);
    plain.x += (processed.x - plain.x) * opacity;
    plain.y += (processed.y - plain.y) * opacity;
    plain.z += (processed.z - plain.z) * opacity;
    const Texels16Run run = {0, rgba32f_run16(outTexture, size, x0, y)};
    texels16_write(outTexture, plain, size, x0, y, run);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), one
// channel of the sixteen to a vector. Flattened: the run helpers return structures, which the
// device would otherwise keep in memory for every work-item of a group.
__kernel __attribute__((flatten)) void kernel_morvanta_output_blend(texture2d_r inTexture,
                                                                    texture2d_w outTexture,
                                                                    texture2d_r source,
                                                                    float opacity) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, outTexture);
    output_blend16(outTexture, texels16_resampled(inTexture, size, x0, y), source, opacity, size,
                   x0, y);
}

// The stream transform of the processed image, then the blend, in one pass: the transformed
// texels are never stored. The transform's arguments follow the blend's, in the order
// kernel_stream_transform_ext takes them.
__kernel __attribute__((flatten)) void kernel_morvanta_output_blend_transformed(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r source, float opacity,
    texture3d_r transform_lut, MVNT_GammaParameters gamma_params, MVNT_LogParameters log_params,
    float16 cs_forward_matrix, float16 cs_inverse_matrix, MVNT_TransformDirection direction,
    uint transform_lut_enabled, uint transform_function_enabled, uint acescct_shadows_compression,
    float impact) {
    (void)cs_forward_matrix;
    (void)cs_inverse_matrix;
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, outTexture);
    const Texels16 processed =
        stream_transform16(texels16_resampled(inTexture, size, x0, y), transform_lut, gamma_params,
                           log_params, direction, transform_lut_enabled, transform_function_enabled,
                           acescct_shadows_compression, impact);
    output_blend16(outTexture, processed, source, opacity, size, x0, y);
}
