// Matrix products and neighbourhood samples of the effect kernels: three samples of a row, and
// three rows around a position, with their lumas.
#pragma once

// m holds a 2 x 2 matrix by rows.
static inline float2 mat2x2_mul_vec2(float4 m, float2 v) {
    return (float2)(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}

static inline MVNT_OVERLOAD float3 mat3x3_mul_vec3(float3x3 m, float3 v) {
    return matrix3x3_mul(m, v);
}
// The operand order does not transpose: both forms multiply by the rows of m.
static inline MVNT_OVERLOAD float3 mat3x3_mul_vec3(float3 v, float3x3 m) {
    return matrix3x3_mul(m, v);
}

static inline float4 mat4x4_mul_vec4(float16 m, float4 v) {
    return matrix4x4_mul(m, v);
}

// Each intensity is the red component of its sample.
typedef struct {
    float3 left;
    float3 center;
    float3 right;
    float leftIntensity;
    float centerIntensity;
    float rightIntensity;
} MVNT_LineColors;

typedef struct {
    MVNT_LineColors top;
    MVNT_LineColors mid;
    MVNT_LineColors bottom;
} MVNT_Kernel3x3Colors;

static inline MVNT_LineColors line_colors(float3 left, float3 center, float3 right) {
    MVNT_LineColors line;
    line.left = left;
    line.center = center;
    line.right = right;
    line.leftIntensity = left.x;
    line.centerIntensity = center.x;
    line.rightIntensity = right.x;
    return line;
}

// Filtered samples at coord + (-x, y), coord, coord + (x, y) with x = radius / width; coord and y
// are normalised.
static inline MVNT_OVERLOAD MVNT_LineColors make_LineColors(texture2d_r texture, float2 coord,
                                                            float y, float radius) {
    const float x = radius / (float)get_texture_width(texture);
    return line_colors(read_image(texture, coord + (float2)(-x, y)).xyz,
                       read_image(texture, coord + (float2)(0.0f, y)).xyz,
                       read_image(texture, coord + (float2)(x, y)).xyz);
}

static inline MVNT_OVERLOAD MVNT_Kernel3x3Colors make_Kernel3x3Colors(texture2d_r texture,
                                                                      float2 coord, float radius) {
    const float y = radius / (float)get_texture_height(texture);
    MVNT_Kernel3x3Colors k;
    k.top = make_LineColors(texture, coord, -y, radius);
    k.mid = make_LineColors(texture, coord, 0.0f, radius);
    k.bottom = make_LineColors(texture, coord, y, radius);
    return k;
}

// Texel positions folded back at the edges, then sampled filtered at position / size.
static inline MVNT_OVERLOAD MVNT_LineColors make_LineColors(texture2d_r texture, int2 gid, int y,
                                                            int radius) {
    const int2 size = get_texture_dim(texture);
    int row = gid.y + y;
    if (row <= 0) {
        row = -row;
    } else if (row >= size.y) {
        row = size.y - y;
    }
    int left = gid.x - radius;
    if (left <= 0) {
        left = -left;
    }
    int center = gid.x;
    if (center <= 0) {
        center = -center;
    }
    int right = gid.x + radius;
    if (right >= size.x) {
        right = size.x - radius;
    }
    const float2 scale = (float2)(1.0f / (float)size.x, 1.0f / (float)size.y);
    return line_colors(read_image(texture, convert_float2((int2)(left, row)) * scale).xyz,
                       read_image(texture, convert_float2((int2)(center, row)) * scale).xyz,
                       read_image(texture, convert_float2((int2)(right, row)) * scale).xyz);
}

static inline MVNT_OVERLOAD MVNT_Kernel3x3Colors make_Kernel3x3Colors(texture2d_r texture, int2 gid,
                                                                      int radius) {
    MVNT_Kernel3x3Colors k;
    k.top = make_LineColors(texture, gid, -radius, radius);
    k.mid = make_LineColors(texture, gid, 0, radius);
    k.bottom = make_LineColors(texture, gid, radius, radius);
    return k;
}

static inline float left_luma(MVNT_LineColors line) {
    return lum(line.left);
}
static inline float center_luma(MVNT_LineColors line) {
    return lum(line.center);
}
static inline float right_luma(MVNT_LineColors line) {
    return lum(line.right);
}
