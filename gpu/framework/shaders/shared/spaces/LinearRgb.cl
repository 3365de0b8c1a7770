// Linear Rec.709 RGB to and from XYZ (unit scale, D65) and the Rec.2020 transfer curve. Colours
// are float4; w passes through.
#pragma once

static inline float4 rgb_to_xyzw(float4 c) {
    const float3 rgb = c.xyz;
    return (
        float4)(dot((float3)(0.4123907992659593f, 0.357584339383878f, 0.1804807884018343f), rgb),
                dot((float3)(0.21263900587151024f, 0.715168678767756f, 0.07219231536073371f), rgb),
                dot((float3)(0.01933081871559182f, 0.11919477979462598f, 0.9505321522496607f), rgb),
                c.w);
}

static inline float4 xyzw_to_rgb(float4 c) {
    const float3 xyz = c.xyz;
    return (
        float4)(dot((float3)(3.240969941904523f, -1.5373831775700941f, -0.4986107602930035f), xyz),
                dot((float3)(-0.9692436362808797f, 1.8759675015077204f, 0.04155505740717562f), xyz),
                dot((float3)(0.05563007969699365f, -0.20397695888897652f, 1.0569715142428784f),
                    xyz),
                c.w);
}

static inline float rec2020_gamma_decode_c(float v) {
    return v < 0.08145f ? v / 4.5f : mvnt_pow((v + 0.099f) / 1.099f, 1.0f / 0.45f);
}

static inline float rec2020_gamma_encode_c(float l) {
    return l < 0.0181f ? 4.5f * l : 1.099f * mvnt_pow(l, 0.45f) - 0.099f;
}

static inline float4 rec2020_gamma_decode(float4 c) {
    return (float4)(rec2020_gamma_decode_c(c.x), rec2020_gamma_decode_c(c.y),
                    rec2020_gamma_decode_c(c.z), c.w);
}

static inline float4 rec2020_gamma_encode(float4 c) {
    return (float4)(rec2020_gamma_encode_c(c.x), rec2020_gamma_encode_c(c.y),
                    rec2020_gamma_encode_c(c.z), c.w);
}
