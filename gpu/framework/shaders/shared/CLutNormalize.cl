// Film normalize: swaps the transfer curve between Rec.709 and sRGB per component, without
// clamping (values above 1 follow the power branches). Alpha is kept.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// direction 0: Rec.709-encoded to sRGB-encoded; otherwise sRGB-encoded to Rec.709-encoded.
__kernel void kernel_morvanta_clut_normalize(texture2d_r inTexture, texture2d_w outTexture,
                                             uint direction) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 colour = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = direction != 0 ? VEXsrgb2rgb(rec709_linear_to_rec709_gamma22(colour.xyz))
                                      : VEXrgb2srgb(rec709_gamma22_to_rec709_linear(colour.xyz));
    write_image(outTexture, (float4)(rgb, colour.w), texel.gid);
}
