// False colours: the luma (0.2125, 0.7154, 0.0721) picks one of `levels` palette colours, each
// of the first levels - 1 covering an equal part of 0..1 and the last only 1 and above.

__kernel void kernel_falseColor(texture2d_r inTexture, texture2d_w outTexture,
                                __global const float* color_map, int levels) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(outTexture));
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float y = dot(c.xyz, kVEX_Y_YUV_factor);
    const int index = clamp((int)(y * (float)(levels - 1)), 0, levels - 1);
    const float4 mapped =
        (float4)(color_map[3 * index], color_map[3 * index + 1], color_map[3 * index + 2], c.w);
    write_image(outTexture, mapped, texel.gid);
}
