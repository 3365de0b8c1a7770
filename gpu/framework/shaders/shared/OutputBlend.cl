// Output blend ("Total impact"): the processed image faded against the unprocessed one, without
// clamping. The alpha comes from the unprocessed image.

// Eight texels along x per work-item (the host dispatches an eighth of the width): the CPU device
// runs work-items one after another, so the per-item cost is spread over eight texels.
#define OUTPUT_BLEND_TEXELS 8

static inline float4 output_blend_texel(float4 processed, float4 plain, float opacity) {
    return (float4)(plain.xyz + (processed.xyz - plain.xyz) * opacity, plain.w);
}

__kernel void kernel_morvanta_output_blend(texture2d_r inTexture, texture2d_w outTexture,
                                           texture2d_r source, float opacity) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = get_global_id(0) * OUTPUT_BLEND_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    __global const float4* processed = texture_rgba32f_texels(inTexture, size);
    __global const float4* plain = texture_rgba32f_texels(source, size);
    __global float4* out = texture_rgba32f_texels(outTexture, size);
    if (processed && plain && out && x0 + OUTPUT_BLEND_TEXELS <= size.x) {
        const int row = y * size.x + x0;
        for (int i = 0; i < OUTPUT_BLEND_TEXELS; ++i) {
            out[row + i] = output_blend_texel(processed[row + i], plain[row + i], opacity);
        }
        return;
    }
    for (int i = 0; i < OUTPUT_BLEND_TEXELS && x0 + i < size.x; ++i) {
        const int2 gid = (int2)(x0 + i, y);
        write_image(outTexture,
                    output_blend_texel(sampled_color(inTexture, size, gid),
                                       sampled_color(source, size, gid), opacity),
                    gid);
    }
}
