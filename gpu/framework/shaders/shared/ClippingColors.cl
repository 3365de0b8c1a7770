// Clipping colours: luma (0.299, 0.587, 0.114) at or below `low` turns blue, else at or above
// `high` red; the low test comes first.

__kernel void kernel_clipping_colors(texture2d_r inTexture, texture2d_w outTexture, float low,
                                     float high) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(outTexture));
    float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float y = dot(c.xyz, kVEX_Y_YCbCr_factor);
    if (y <= low) {
        c.xyz = (float3)(0.0f, 0.0f, 1.0f);
    } else if (y >= high) {
        c.xyz = (float3)(1.0f, 0.0f, 0.0f);
    }
    write_image(outTexture, c, texel.gid);
}
