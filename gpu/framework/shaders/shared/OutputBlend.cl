// Output blend ("Total impact"): the processed image faded against the unprocessed one, without
// clamping. The alpha comes from the unprocessed image. Runs of MVNT_RUN texels per work-item.

__kernel void kernel_morvanta_output_blend(texture2d_r inTexture, texture2d_w outTexture,
                                           texture2d_r source, float opacity) {
    const int2 size = get_texture_dim(outTexture);
    const int2 at = run_origin();
    if (at.x >= size.x || at.y >= size.y) {
        return;
    }
    float4 processed[MVNT_RUN];
    float4 plain[MVNT_RUN];
    sampled_run(inTexture, size, at.x, at.y, processed);
    sampled_run(source, size, at.x, at.y, plain);
    for (int i = 0; i < MVNT_RUN; ++i) {
        processed[i] =
            (float4)(plain[i].xyz + (processed[i].xyz - plain[i].xyz) * opacity, plain[i].w);
    }
    write_run(outTexture, size, at.x, at.y, processed);
}
