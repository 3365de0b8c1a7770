// Film profile: the colour looked up in the stock's under-, normally and over-exposed 3D LUTs,
// the push or pull mixed in by a Gaussian of the stops, with optional paper compensation and the
// stock's own highlight compression around the lookup.

static inline float3 film_profile_paper_compensation(float3 r) {
    return 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
}

static inline float3 film_profile_post_compression(float3 v) {
    return -0.4416f * v * v * v + 0.9426f * v * v + 0.4978f * v - 0.0003523f;
}

__kernel void kernel_morvanta_film_profile(texture2d_r inTexture, texture2d_w outTexture,
                                           texture3d_r under, texture3d_r normal, texture3d_r over,
                                           float opacity, float iso_index, float mixing_opacity,
                                           uint compression_enabled, float compression_impact,
                                           uint compensate_paper) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float3 input = c.xyz;
    float3 rgb = input;
    if (compression_enabled) {
        rgb = mix(input, 0.9f * input + 0.1f, compression_impact);
    }
    // Only the side of the push or pull is mixed in: the other LUT is not read.
    const float3 n = read_image(normal, rgb).xyz;
    float3 side;
    if (iso_index <= 0.0f) {
        side = read_image(under, rgb).xyz;
    } else {
        side = read_image(over, rgb).xyz;
    }
    const float k = 1.0f - mixing_opacity;
    float3 result = mix(n, side, k);
    if (compensate_paper) {
        result = film_profile_paper_compensation(result);
    }
    float3 output = mix(input, result, opacity);
    if (compensate_paper) {
        output = clamp(output, 0.0f, 1.0f);
    }
    if (compression_enabled) {
        output = mix(output, film_profile_post_compression(output), compression_impact);
    }
    write_image(outTexture, (float4)(output, c.w), texel.gid);
}

// A 3D LUT over the source, clamped on both sides, mixed in by `impact`.
__kernel void kernel_color_deep_transform(texture2d_r source, texture2d_w destination,
                                          texture3d_r transform_lut, float impact) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float3 lut = clamp(read_image(transform_lut, clamp(c.xyz, 0.0f, 1.0f)).xyz, 0.0f, 1.0f);
    write_image(destination, (float4)(mix(c.xyz, lut, impact), c.w), texel.gid);
}
