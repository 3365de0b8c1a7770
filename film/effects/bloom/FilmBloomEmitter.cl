// The light a bloom glows from: what lies above the threshold, the rest dimmed by the falloff,
// blurred, amplified and weakened inside wide bright areas by the inverse mask.

// 1 at or above the threshold, 1 - falloff below it.
__kernel void kernel_glowUpperThreshold(texture2d_r source, texture2d_w destination, float upper,
                                        float falloff) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float above = step(upper, lum(c.xyz));
    const float low = clamp(4.0f * above, 0.0f, 1.0f);
    const float factor = low + (1.0f - low) * (1.0f - falloff);
    write_image(destination, (float4)(c.xyz * factor, c.w), texel.gid);
}

__kernel void kernel_glowBrightness(texture2d_r blured, texture2d_w destination, float level) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    write_image(destination, (float4)(c.xyz * powf(2.0f, level), c.w), texel.gid);
}

__kernel void kernel_glowBlendInverseMask(texture2d_r blured, texture2d_w destination,
                                          texture2d_r inverse) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    const float4 i = sampled_color(inverse, texel.size, texel.gid);
    const float opacity = lum(clamp(i.xyz, 0.0f, 1.0f));
    write_image(destination, (float4)(c.xyz * opacity, c.w), texel.gid);
}

__kernel void kernel_glowReveresedEdges(texture2d_r source, texture2d_w destination,
                                        uint is_inverse) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    float4 c = sampled_color(source, texel.size, texel.gid);
    if (is_inverse != 0) {
        c.xyz = 1.0f - c.xyz;
    }
    write_image(destination, c, texel.gid);
}
