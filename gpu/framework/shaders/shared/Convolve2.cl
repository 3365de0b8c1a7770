// One pass of the separable line blur: each sample is one bilinear read between two taps, taken
// on both sides of the centre along `direction`.

__kernel void kernel_convolve2_line(texture2d_r inTexture, texture2d_w outTexture,
                                    __global const float* weights, __global const float* offsets,
                                    int samples, float2 direction) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float2 centre = convert_float2(texel.gid);
    const float2 last = convert_float2(texel.size - 1);
    float4 result = (float4)(0.0f);
    for (int i = 0; i < samples; ++i) {
        const float2 o = direction * offsets[i];
        float2 p0 = centre + o;
        float2 p1 = centre - o;
        // A tap beyond the edge reads the centre instead.
        p0.x = p0.x < 0.0f || p0.x > last.x ? centre.x : p0.x;
        p0.y = p0.y < 0.0f || p0.y > last.y ? centre.y : p0.y;
        p1.x = p1.x < 0.0f || p1.x > last.x ? centre.x : p1.x;
        p1.y = p1.y < 0.0f || p1.y > last.y ? centre.y : p1.y;
        result += weights[i] *
                  (tex2D_bilinear(inTexture, p0.x, p0.y) + tex2D_bilinear(inTexture, p1.x, p1.y));
    }
    write_image(outTexture, result, texel.gid);
}
