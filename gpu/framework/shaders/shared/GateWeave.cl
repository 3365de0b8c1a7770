// Gate weave: the frame scaled, turned (in square units, so a turn does not shear) and shifted
// about its centre. Texel centres are read with the mirrored bilinear read of the frame
// transform, so the identity copies; positions outside the picture are opaque black.

__kernel void kernel_gate_weave(texture2d_r source, texture2d_w destination, float scale, float x,
                                float y, float angle) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float aspect = (float)texel.size.x / (float)texel.size.y;
    float2 uv = texel_centre(texel.gid, texel.size) - 0.5f;
    uv.y /= aspect;
    uv *= scale;
    const float c = cos(angle), s = sin(angle);
    uv = (float2)(c * uv.x + s * uv.y, -s * uv.x + c * uv.y);
    uv.y *= aspect;
    const float2 position = uv + (float2)(x, y) + 0.5f;
    float4 color = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f) {
        color = read_bilinear(source, position);
    }
    write_image(destination, color, texel.gid);
}
