// Colour conversions of the effect kernels: sRGB-encoded RGB to and from CIE Lab through XYZ on
// the 0 to 100 scale with the D65 white.

static inline float srgb_linearize_channel(float c) {
    return c > 0.04045f ? pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
}

static inline float srgb_encode_channel(float v) {
    return v > 0.0031308f ? 1.055f * pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}

static inline float3 VEXrgb_2_XYZ(float3 rgb) {
    const float3 c = (float3)(srgb_linearize_channel(rgb.x), srgb_linearize_channel(rgb.y),
                              srgb_linearize_channel(rgb.z));
    return (float3)(41.24f * c.x + 35.76f * c.y + 18.05f * c.z,
                    21.26f * c.x + 71.52f * c.y + 7.22f * c.z,
                    1.93f * c.x + 11.92f * c.y + 95.05f * c.z);
}

static inline float lab_f(float t) {
    return t > 0.008856f ? cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}

static inline float lab_f_inverse(float f) {
    const float f3 = f * f * f;
    return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

static inline float3 VEXXYZ_2_Lab(float3 xyz) {
    const float fx = lab_f(xyz.x / kVEX_Cielab_X);
    const float fy = lab_f(xyz.y / kVEX_Cielab_Y);
    const float fz = lab_f(xyz.z / kVEX_Cielab_Z);
    return (float3)(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

static inline float3 VEXLab_2_XYZ(float3 lab) {
    const float fy = (lab.x + 16.0f) / 116.0f;
    const float fx = lab.y / 500.0f + fy;
    const float fz = fy - lab.z / 200.0f;
    return (float3)(lab_f_inverse(fx) * kVEX_Cielab_X, lab_f_inverse(fy) * kVEX_Cielab_Y,
                    lab_f_inverse(fz) * kVEX_Cielab_Z);
}

static inline float3 VEXXYZ_2_rgb(float3 xyz) {
    const float3 v = xyz / 100.0f;
    const float3 rgb = (float3)(3.2406f * v.x - 1.5372f * v.y - 0.4986f * v.z,
                                -0.9689f * v.x + 1.8758f * v.y + 0.0415f * v.z,
                                0.0557f * v.x - 0.2040f * v.y + 1.0570f * v.z);
    return clamp((float3)(srgb_encode_channel(rgb.x), srgb_encode_channel(rgb.y),
                          srgb_encode_channel(rgb.z)),
                 0.0f, 1.0f);
}

static inline float3 VEXrgb2lab(float3 rgb) {
    return VEXXYZ_2_Lab(VEXrgb_2_XYZ(rgb));
}

static inline float3 VEXlab2rgb(float3 lab) {
    return VEXXYZ_2_rgb(VEXLab_2_XYZ(lab));
}
