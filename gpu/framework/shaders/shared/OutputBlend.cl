// Output blend ("Total impact"): the processed image faded against the unprocessed one, without
// clamping. The alpha comes from the unprocessed image.

__kernel void kernel_morvanta_output_blend(texture2d_r inTexture, texture2d_w outTexture,
                                           texture2d_r source, float opacity) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 processed = sampled_color(inTexture, texel.size, texel.gid);
    const float4 plain = sampled_color(source, texel.size, texel.gid);
    write_image(outTexture, (float4)(plain.xyz + (processed.xyz - plain.xyz) * opacity, plain.w),
                texel.gid);
}
