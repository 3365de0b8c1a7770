// Layer blending of an overlay onto a base in nine modes. The opacity comes as four values: its
// alpha weighs the overlay inside the mode, its colour part mixes the result back over the base,
// so a constant opacity o acts as o² in the modes that use it twice.

// Pulls a colour back into [0, 1] along the line to its luminance, keeping the luminance.
static inline float3 clipcolor(float3 c) {
    const float l = lum(c);
    const float n = min(min(c.x, c.y), c.z);
    const float x = max(max(c.x, c.y), c.z);
    // A grey has l == n == x: nothing to pull, and the quotients would be 0 / 0.
    if (n < 0.0f && l - n > 0.0f) {
        c = l + (c - l) * l / (l - n);
    }
    if (x > 1.0f && x - l > 0.0f) {
        c = l + (c - l) * (1.0f - l) / (x - l);
    }
    return c;
}

static inline float3 setlum(float3 c, float l) {
    return clipcolor(c + (l - lum(c)));
}

static inline float blend_overlay_channel(float b, float s, float ba, float sa) {
    if (2.0f * b < ba) {
        return 2.0f * s * b + s * (1.0f - ba) + b * (1.0f - sa);
    }
    return sa * ba - 2.0f * (ba - b) * (sa - s) + s * (1.0f - ba) + b * (1.0f - sa);
}

static inline MVNT_OVERLOAD float4 blend(float4 base, float4 overlay, MVNT_BlendingMode mode,
                                         float4 opacity) {
    const float4 o = (float4)(overlay.xyz, opacity.w);
    float4 r = base;
    switch (mode) {
    case MVNT_Normal: {
        const float a = o.w + base.w * (1.0f - o.w);
        const float3 rgb =
            (o.xyz * o.w + base.xyz * base.w * (1.0f - o.w)) / (a <= 0.0f ? a + 1.0f : a);
        r = clamp((float4)(rgb, a), 0.0f, 1.0f);
        break;
    }
    case MVNT_Luminosity:
        r = (float4)(base.xyz * (1.0f - o.w) + setlum(base.xyz, lum(o.xyz)) * o.w, base.w);
        break;
    case MVNT_Color:
        r = (float4)(base.xyz * (1.0f - o.w) + setlum(o.xyz, lum(base.xyz)) * o.w, base.w);
        break;
    case MVNT_Mix:
        r = mix(base, overlay, opacity.w);
        break;
    case MVNT_Overlay:
        r = (float4)(blend_overlay_channel(base.x, o.x, base.w, o.w),
                     blend_overlay_channel(base.y, o.y, base.w, o.w),
                     blend_overlay_channel(base.z, o.z, base.w, o.w), 1.0f);
        break;
    case MVNT_Min:
        r = mix(base, fmin(overlay, base), opacity.w);
        break;
    case MVNT_Max:
        r = mix(base, fmax(overlay, base), opacity.w);
        break;
    case MVNT_Add:
        r = clamp((float4)(mix(base.xyz, clamp(base.xyz + o.xyz, 0.0f, 1.0f), o.w), 1.0f), 0.0f,
                  1.0f);
        break;
    case MVNT_Subtract:
        r = clamp((float4)(mix(base.xyz, clamp(base.xyz - o.xyz, 0.0f, 1.0f), o.w), 1.0f), 0.0f,
                  1.0f);
        break;
    default:
        break;
    }
    return (float4)(base.xyz + (r.xyz - base.xyz) * clamp(opacity.xyz, 0.0f, 1.0f), r.w);
}

static inline MVNT_OVERLOAD float4 blend(float4 base, float4 overlay, MVNT_BlendingMode mode,
                                         float opacity) {
    return blend(base, overlay, mode, (float4)(opacity));
}

static inline MVNT_OVERLOAD float3 blend(float3 base, float3 overlay, MVNT_BlendingMode mode,
                                         float opacity) {
    return blend((float4)(base, 1.0f), (float4)(overlay, 1.0f), mode, (float4)(opacity)).xyz;
}
