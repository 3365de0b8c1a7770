// Film normalize: swaps the transfer curve between Rec.709 and sRGB per component, without
// clamping (values above 1 follow the power branches). Alpha is kept.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Eight texels along x per work-item (the host dispatches an eighth of the width), so each curve
// is one vector power per channel for all eight.
#define NORMALIZE_TEXELS 8

// direction 0: Rec.709-encoded to sRGB-encoded; otherwise sRGB-encoded to Rec.709-encoded.
__kernel void kernel_morvanta_clut_normalize(texture2d_r inTexture, texture2d_w outTexture,
                                             uint direction) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = get_global_id(0) * NORMALIZE_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    // Past the right edge the last texel is repeated and not written.
    float alpha[NORMALIZE_TEXELS];
    float3 rgb[NORMALIZE_TEXELS];
    for (int i = 0; i < NORMALIZE_TEXELS; ++i) {
        const float4 colour = sampled_color(inTexture, size, (int2)(min(x0 + i, size.x - 1), y));
        alpha[i] = colour.w;
        rgb[i] = colour.xyz;
    }
    Colour8 c = colour8_gather(rgb);
    if (direction != 0) {
        c.x = srgb2rgb_transform8(rec709_linear_to_rec709_gamma22_8(c.x), kVEX_RGB2SRGB_Gamma);
        c.y = srgb2rgb_transform8(rec709_linear_to_rec709_gamma22_8(c.y), kVEX_RGB2SRGB_Gamma);
        c.z = srgb2rgb_transform8(rec709_linear_to_rec709_gamma22_8(c.z), kVEX_RGB2SRGB_Gamma);
    } else {
        c.x = rgb2srgb_transform8(rec709_gamma22_to_rec709_linear_8(c.x), kVEX_RGB2SRGB_Gamma);
        c.y = rgb2srgb_transform8(rec709_gamma22_to_rec709_linear_8(c.y), kVEX_RGB2SRGB_Gamma);
        c.z = rgb2srgb_transform8(rec709_gamma22_to_rec709_linear_8(c.z), kVEX_RGB2SRGB_Gamma);
    }
    colour8_scatter(c, rgb);
    for (int i = 0; i < NORMALIZE_TEXELS && x0 + i < size.x; ++i) {
        write_image(outTexture, (float4)(rgb[i], alpha[i]), (int2)(x0 + i, y));
    }
}
