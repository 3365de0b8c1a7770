// Film grain: a gradient-noise grain texture generated at the canvas resolution, then scaled onto
// the picture, box-filtered and overlaid tone by tone, averaged with the picture.

__kernel void kernel_film_grain_generator(texture2d_r inTexture, texture2d_w outTexture,
                                          uint is_clustered, float cluster_size, float scale,
                                          uint colored, float color, float rotation, float timer) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float luma = dot(c.xyz, kVEX_Y_YUV_factor);

    const float width = (float)texel.size.x * scale;
    const float height = (float)texel.size.y * scale;
    const float2 pos = (float2)((float)texel.gid.x, (float)texel.gid.y) / (float2)(width, height);

    float3 angles = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
    if (is_clustered != 0) {
        angles = snoise(timer, (float4)(pos.x, timer, pos.y, timer)).xyz * rotation;
    }
    const float2 m = (float2)(width, height) / cluster_size / scale;
    const float u = 1.0f / 256.0f / cluster_size;

    const float2 p = coord_rot(pos, angles.x, width, height) * m;
    const float g1 = pnoise3D((float3)(p, 0.0f), timer, u);
    const float g2 = pnoise3D((float3)(p, 1.0f), timer / 2.0f, u);
    const float grain = g1 + (g2 - g1) * luma;
    float3 rgb = (float3)(grain);
    if (colored != 0) {
        const float2 pg = coord_rot(pos, angles.y, width, height) * m;
        const float2 pb = coord_rot(pos, angles.z, width, height) * m;
        rgb.y = grain + (pnoise3D((float3)(pg, 1.0f), timer, u) - grain) * color;
        rgb.z = grain + (pnoise3D((float3)(pb, 2.0f), timer, u) - grain) * color;
    }
    write_image(outTexture, (float4)(rgb + 0.5f, 1.0f), texel.gid);
}

__kernel void kernel_film_grain_resampler(texture2d_r inTexture, texture2d_w outTexture,
                                          texture2d_r grainTexture, float scale, float amount,
                                          float shadows, float midtones, float highlights,
                                          texture2d_r overscan_mask) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = read_image(inTexture, texel.gid);
    const float2 last = fmax((float2)((float)(texel.size.x - 1), (float)(texel.size.y - 1)), 1.0f);
    const float2 q = (float2)((float)texel.gid.x, (float)texel.gid.y) / last;
    const int2 grain_size = get_texture_dim(grainTexture);
    const float2 s = (float2)((float)grain_size.x, (float)grain_size.y) / scale;
    const int2 n = convert_int2(q * s);

    float3 g = (float3)(0.0f);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            g += read_image(grainTexture, n + (int2)(dx, dy)).xyz;
        }
    }
    g /= 9.0f;

    const float3 rgb = grain_tone_overlay(c.xyz, g, amount, shadows, midtones, highlights);
    float4 result = blend(c, (float4)(rgb, 1.0f), MVNT_Normal, (float4)(1.0f, 1.0f, 1.0f, 0.5f));

    // A 1 x 1 mask is the placeholder of a chain without a gate. Inside the perforations the
    // picture is left as it was.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const float3 mask = sampled_color(overscan_mask, texel.size, texel.gid).xyz;
        const float weight = dot(mask, kVEX_Y_YUV_factor);
        result = (float4)(c.xyz + (result.xyz - c.xyz) * mask, c.w + (result.w - c.w) * weight);
    }
    write_image(outTexture, result, texel.gid);
}
