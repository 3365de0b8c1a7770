// Sampling a 2D image at a position in texels (not normalised). Every function first moves the
// position by a tenth of a texel towards the origin; resampling at the same size is therefore a
// 0.9 / 0.1 blend with the left and upper neighbours, not an exact copy.

// Where destination texel gid falls in the source, in source texels: corners map onto corners.
static inline float2 sampled_position(int2 source_size, int2 size, int2 gid) {
    Texel2d texel;
    texel.gid = gid;
    texel.size = size;
    return get_texel_coords(texel) * convert_float2(source_size - 1);
}

// Uniform cubic B-spline weights: they sum to 1 but do not pass through the samples, so the
// result is smoother than the source.
static inline MVNT_OVERLOAD float4 cubicFilter(float t, float4 c0, float4 c1, float4 c2,
                                               float4 c3) {
    const float w0 = (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
    const float w1 = (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
    const float w2 = (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
    const float w3 = (1.0f / 6.0f) * (t * t * t);
    return c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3;
}

// Nearest reads clamped to the edge, mixed by the fractional position.
static inline MVNT_OVERLOAD float4 tex2D_bilinear(texture2d_r source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const float u = floor(x);
    const float v = floor(y);
    const float px = x - u;
    const float py = y - v;
    const int2 p = (int2)((int)u, (int)v);
    const float4 q11 = read_image(source, p);
    const float4 q21 = read_image(source, p + (int2)(1, 0));
    const float4 q12 = read_image(source, p + (int2)(0, 1));
    const float4 q22 = read_image(source, p + (int2)(1, 1));
    return mix(mix(q11, q21, px), mix(q12, q22, px), py);
}

// Sixteen nearest reads clamped to the edge, weighted by the B-spline.
static inline MVNT_OVERLOAD float4 tex2D_bicubic(texture2d_r source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const float px = floor(x);
    const float py = floor(y);
    const float fx = x - px;
    const float fy = y - py;
    const int2 p = (int2)((int)px, (int)py);
    float4 rows[4];
    for (int j = -1; j <= 2; ++j) {
        rows[j + 1] = cubicFilter(
            fx, read_image(source, p + (int2)(-1, j)), read_image(source, p + (int2)(0, j)),
            read_image(source, p + (int2)(1, j)), read_image(source, p + (int2)(2, j)));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// As tex2D_bicubic, but every tap is itself a filtered read at i / (W - 1), j / (H - 1) in
// normalised coordinates, which blends neighbouring texels and mirrors taps outside the image.
static inline MVNT_OVERLOAD float4 tex2D_smooth_bicubic(texture2d_r source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const float px = floor(x);
    const float py = floor(y);
    const float fx = x - px;
    const float fy = y - py;
    const int2 size = get_texture_dim(source);
    // A single row or column has one texel to read wherever the tap lands.
    const float2 scale = (float2)(size.x > 1 ? 1.0f / (float)(size.x - 1) : 0.0f,
                                  size.y > 1 ? 1.0f / (float)(size.y - 1) : 0.0f);
    float4 rows[4];
    for (int j = -1; j <= 2; ++j) {
        const float ty = (py + (float)j) * scale.y;
        rows[j + 1] = cubicFilter(fx, read_image(source, (float2)((px - 1.0f) * scale.x, ty)),
                                  read_image(source, (float2)(px * scale.x, ty)),
                                  read_image(source, (float2)((px + 1.0f) * scale.x, ty)),
                                  read_image(source, (float2)((px + 2.0f) * scale.x, ty)));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// The mean of the 3 x 3 texels around the position, whatever the scale factor; alpha is 1.
static inline MVNT_OVERLOAD float4 tex2D_box_average(texture2d_r source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const int2 p = (int2)((int)floor(x), (int)floor(y));
    float4 sum = (float4)(0.0f);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            sum += read_image(source, p + (int2)(i, j));
        }
    }
    return (float4)(sum.xyz * (1.0f / 9.0f), 1.0f);
}
