// Film grain: a gradient-noise grain texture generated at the canvas resolution, then scaled onto
// the picture, box-filtered and overlaid tone by tone, averaged with the picture.

// Eight texels of a row per work-item (the host divides the width by eight).
__kernel void kernel_film_grain_generator(texture2d_r inTexture, texture2d_w outTexture,
                                          uint is_clustered, float cluster_size, float scale,
                                          uint colored, float color, float rotation, float timer) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = (int)get_global_id(0) * 8;
    const int y = (int)get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const float2 m = (float2)(width, height) / cluster_size / scale;
    const float u = 1.0f / 256.0f / cluster_size;
    // The angles hash the bits of the position, so it must be the correctly rounded quotient,
    // which the device's division of a run of texels does not always give.
    const float8 px =
        grain_divide8(convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7)), width);
    const float py = grain_divide8((float8)((float)y), height).s0;
    float px_lane[8];
    vstore8(px, 0, px_lane);

    const float3 fixed_angles = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
    float luma_lane[8];
    float ax[8];
    float ay[8];
    float az[8];
    for (int i = 0; i < 8; ++i) {
        // Lanes past the edge are computed on the last texel and not written.
        const int2 gid = (int2)(min(x0 + i, size.x - 1), y);
        const float4 c = sampled_color(inTexture, size, gid);
        luma_lane[i] = dot(c.xyz, kVEX_Y_YUV_factor);
        float3 angles = fixed_angles;
        if (is_clustered != 0) {
            angles = snoise(timer, (float4)(px_lane[i], timer, py, timer)).xyz * rotation;
        }
        ax[i] = angles.x;
        ay[i] = angles.y;
        az[i] = angles.z;
    }
    const float8 luma = vload8(0, luma_lane);

    float8 rx;
    float8 ry;
    coord_rot8(px, py, vload8(0, ax), width, height, m, &rx, &ry);
    const float8 g1 = pnoise3D_8(rx, ry, 0.0f, timer, u);
    const float8 g2 = pnoise3D_8(rx, ry, 1.0f, timer / 2.0f, u);
    const float8 grain = g1 + (g2 - g1) * luma;
    float8 green = grain;
    float8 blue = grain;
    if (colored != 0) {
        coord_rot8(px, py, vload8(0, ay), width, height, m, &rx, &ry);
        green = grain + (pnoise3D_8(rx, ry, 1.0f, timer, u) - grain) * color;
        coord_rot8(px, py, vload8(0, az), width, height, m, &rx, &ry);
        blue = grain + (pnoise3D_8(rx, ry, 2.0f, timer, u) - grain) * color;
    }
    float r_lane[8];
    float g_lane[8];
    float b_lane[8];
    vstore8(grain, 0, r_lane);
    vstore8(green, 0, g_lane);
    vstore8(blue, 0, b_lane);
    const int lanes = min(8, size.x - x0);
    for (int i = 0; i < lanes; ++i) {
        const float3 rgb = (float3)(r_lane[i], g_lane[i], b_lane[i]);
        write_image(outTexture, (float4)(rgb + 0.5f, 1.0f), (int2)(x0 + i, y));
    }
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
