// Scan grain: noise computed on the picture's own pixel grid, its phase taken from each pixel's
// colour, overlaid tone by tone and averaged with the picture. Alpha becomes 1.

__kernel void kernel_scan_grain(texture2d_r inTexture, texture2d_w outTexture, float scale,
                                float amount, float shadows, float midtones, float highlights,
                                float cluster_size, uint colored, float color, float rotation,
                                float _timer) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = read_image(inTexture, texel.gid);
    const float4 s = snoise(_timer, c);
    const float t = 0.01f * _timer + 0.99f * (s.x + s.y + s.z + s.w) / 4.0f;

    const float w = (float)texel.size.x;
    const float h = (float)texel.size.y;
    const float2 last = fmax((float2)(w - 1.0f, h - 1.0f), 1.0f);
    const float2 q = (float2)((float)texel.gid.x, (float)texel.gid.y) / last;
    const float u = cluster_size / 256.0f;
    const float3 angles = (float3)(1.425f, 3.892f, 5.835f);
    const float2 cells = (float2)(w, h) / scale;

    const float2 pr = coord_rot(q, t + angles.x, w, h) * cells;
    const float n = pnoise3D((float3)(pr, 0.0f), t, u);
    float3 noise = (float3)(n);
    if (colored != 0) {
        const float2 pg = coord_rot(q, t + angles.y, w, h) * cells;
        const float2 pb = coord_rot(q, t + angles.z, w, h) * cells;
        noise.y = n + (pnoise3D((float3)(pg, 1.0f), t, u) - n) * color;
        noise.z = n + (pnoise3D((float3)(pb, 2.0f), t, u) - n) * color;
    }
    const float3 rgb =
        grain_tone_overlay(c.xyz, noise + 0.5f, amount, shadows, midtones, highlights);
    const float4 result =
        blend(c, (float4)(rgb, 1.0f), MVNT_Normal, (float4)(1.0f, 1.0f, 1.0f, 0.5f));
    write_image(outTexture, (float4)(result.xyz, 1.0f), texel.gid);
}
