// Neighbourhood helpers of the effect kernels: three filtered samples of a row, and three rows
// around a position, with their lumas.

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

// Samples at coord + (-x, y), coord + (0, y), coord + (x, y) with x = radius / width; y and coord
// are normalised.
static inline MVNT_OVERLOAD MVNT_LineColors make_LineColors(read_only image2d_t texture,
                                                            float2 coord, float y, float radius) {
    const float x = radius / (float)get_image_width(texture);
    MVNT_LineColors line;
    line.left = read_image(texture, coord + (float2)(-x, y)).xyz;
    line.center = read_image(texture, coord + (float2)(0.0f, y)).xyz;
    line.right = read_image(texture, coord + (float2)(x, y)).xyz;
    line.leftIntensity = line.left.x;
    line.centerIntensity = line.center.x;
    line.rightIntensity = line.right.x;
    return line;
}

static inline MVNT_OVERLOAD MVNT_Kernel3x3Colors make_Kernel3x3Colors(read_only image2d_t texture,
                                                                      float2 coord, float radius) {
    const float y = radius / (float)get_image_height(texture);
    MVNT_Kernel3x3Colors k;
    k.top = make_LineColors(texture, coord, -y, radius);
    k.mid = make_LineColors(texture, coord, 0.0f, radius);
    k.bottom = make_LineColors(texture, coord, y, radius);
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
