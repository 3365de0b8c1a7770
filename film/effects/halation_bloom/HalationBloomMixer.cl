// Halation and bloom rendered apart from one source and combined: the bloom's glow goes on top of
// the halated picture; in mask view each shows its added light.

// A run of texels per work-item (gpu/framework/shaders/lib/texel_runs.cl).
__kernel void kernel_halation_bloom_mixer(texture2d_r source, texture2d_w destination,
                                          texture2d_r bloom_source, texture2d_r halation_source,
                                          uint bloom_enabled, uint halation_enabled,
                                          uint bloom_mask_mode, uint halation_mask_mode) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, destination);
    float4 in[MVNT_RUN];
    sampled_run(source, size, start.x, start.y, in);
    float4 out[MVNT_RUN];
    if (halation_enabled == 0 && bloom_enabled == 0) {
        for (int i = 0; i < MVNT_RUN; ++i) {
            out[i] = in[i];
        }
        write_run(destination, size, start.x, start.y, out);
        return;
    }
    float4 h[MVNT_RUN];
    float4 b[MVNT_RUN];
    sampled_run(halation_source, size, start.x, start.y, h);
    sampled_run(bloom_source, size, start.x, start.y, b);
    for (int i = 0; i < MVNT_RUN; ++i) {
        float4 result;
        if (halation_enabled != 0 && bloom_enabled != 0) {
            if (bloom_mask_mode != 0) {
                result = halation_mask_mode != 0 ? fmax(h[i] - in[i], b[i]) : b[i];
            } else {
                result = halation_mask_mode != 0 ? h[i] - in[i] : h[i] + b[i];
            }
        } else if (halation_enabled != 0) {
            result = halation_mask_mode != 0 ? h[i] - in[i] : h[i];
        } else {
            result = bloom_mask_mode != 0 ? b[i] : b[i] + in[i];
        }
        result.w = in[i].w;
        out[i] = result;
    }
    write_run(destination, size, start.x, start.y, out);
}
