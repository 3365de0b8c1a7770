// The stream transform: converts an image between a colour space (a transfer curve and an
// optional 3D LUT) and the linear working encoding, then blends the result with the input.
#include "gpu/framework/shaders/lib/stream_space.cl"
#include "gpu/framework/shaders/lib/stream_log.cl"
#include "gpu/framework/shaders/lib/stream_gamma.cl"

// The range the forward LUTs are built over: their first cell stands for a_low, the last for
// a_high.
#define MVNT_STREAM_LUT_LOW (-0.01f)
#define MVNT_STREAM_LUT_HIGH 1.009f

// ACEScct's linear toe meets its log part at c3; the LUTs of that space are built with the toe
// moved from c1 to c2, which these two maps undo and redo around the lookup.
#define MVNT_ACESCCT_C1 0.0729055341958355f
#define MVNT_ACESCCT_C2 0.093874f
#define MVNT_ACESCCT_C3 0.155251141552511f

static inline float acescct_remap_toe(float x, float from, float to) {
    if (x >= MVNT_ACESCCT_C3) {
        return x;
    }
    return (x - from) * (MVNT_ACESCCT_C3 - to) / (MVNT_ACESCCT_C3 - from) + to;
}

static inline float3 acescct_remap_toe3(float3 c, float from, float to) {
    return (float3)(acescct_remap_toe(c.x, from, to), acescct_remap_toe(c.y, from, to),
                    acescct_remap_toe(c.z, from, to));
}

// Forward decodes the curves (log, then gamma); inverse encodes them in the opposite order;
// MVNT_None leaves the colour. The matrices are carried for the spaces that will need them.
static inline float4 transform_extended(float4 c, MVNT_GammaParameters gamma,
                                        MVNT_LogParameters log, float16 forward_matrix,
                                        float16 inverse_matrix, MVNT_TransformDirection direction) {
    (void)forward_matrix;
    (void)inverse_matrix;
    if (direction == MVNT_Forward) {
        if (log.enabled) {
            c = apply_log_forward(c, log);
        }
        if (gamma.enabled) {
            c = apply_gamma_forward(c, gamma);
        }
    } else if (direction == MVNT_Inverse) {
        if (gamma.enabled) {
            c = apply_gamma_inverse(c, gamma);
        }
        if (log.enabled) {
            c = apply_log_inverse(c, log);
        }
    }
    return c;
}

// transform_extended from a whole description; the stream transform passes the parts instead.
static inline float4 transform(float4 c, MVNT_StreamSpace space,
                               MVNT_TransformDirection direction) {
    return transform_extended(
        c, space.transform_func.cs_params.gamma, space.transform_func.cs_params.log,
        space.transform_func.cs_forward_matrix, space.transform_func.cs_inverse_matrix, direction);
}

// The per-texel form the kernel's runs are held to.
static inline float4 stream_transform_texel(
    texture2d_r source, int2 size, int2 gid, texture3d_r transform_lut,
    MVNT_GammaParameters gamma_params, MVNT_LogParameters log_params, float16 cs_forward_matrix,
    float16 cs_inverse_matrix, MVNT_TransformDirection direction, uint transform_lut_enabled,
    uint transform_function_enabled, uint acescct_shadows_compression, float impact) {
    const float4 in = sampled_color(source, size, gid);
    float4 color = in;
    if (transform_function_enabled) {
        color = transform_extended(color, gamma_params, log_params, cs_forward_matrix,
                                   cs_inverse_matrix, direction);
    }
    if (transform_lut_enabled) {
        const bool forward = direction == MVNT_Forward;
        if (forward) {
            color = (color - MVNT_STREAM_LUT_LOW) / (MVNT_STREAM_LUT_HIGH - MVNT_STREAM_LUT_LOW);
        }
        float3 rgb = color.xyz;
        if (acescct_shadows_compression && !forward) {
            rgb = acescct_remap_toe3(rgb, MVNT_ACESCCT_C1, MVNT_ACESCCT_C2);
        }
        rgb = sample3DLut(rgb, transform_lut).xyz;
        if (acescct_shadows_compression && forward) {
            rgb = acescct_remap_toe3(rgb, MVNT_ACESCCT_C2, MVNT_ACESCCT_C1);
        }
        color.xyz = rgb;
    }
    color = mix(clamp(in, 0.0f, 1.0f), color, impact);
    return (float4)(color.xyz, in.w);
}

// The curves and the toe remap on one channel of sixteen texels. The lanes on the linear side
// of a break take their power of 1 instead, so that the 16-lane power keeps its fast domain.
static inline float16 stream_gamma_forward16(float16 x, MVNT_GammaParameters p) {
    const int16 linear = x < p.lin_side_break;
    const float16 curve =
        p.lin_side_slope * mvnt_pow(select(x, (float16)(1.0f), linear), (float16)(p.base)) -
        p.lin_side_offset;
    return select(curve, x * p.lin_side_coeff, linear);
}

static inline float16 stream_gamma_inverse16(float16 x, MVNT_GammaParameters p) {
    const int16 linear = x < p.gamma_side_break;
    const float16 base = (x + p.lin_side_offset) / p.lin_side_slope;
    const float16 curve = mvnt_pow(select(base, (float16)(1.0f), linear), (float16)(1.0f / p.base));
    return select(curve, x / p.lin_side_coeff, linear);
}

static inline float16 stream_log_forward16(float16 x, MVNT_forward_m_params m) {
    const float16 curve = (exp2((x + m.m_minuskb) * m.m_kinv) + m.m_minusb) * m.m_minv;
    return select(curve, (x + m.m_minuslino) * m.m_linsinv, x < m.log_side_break);
}

static inline float16 stream_log_inverse16(float16 x, MVNT_inverse_m_params m) {
    const float16 curve = log2(fmax(x * m.m_m + m.m_b, FLT_MIN)) * m.m_klog + m.m_kb;
    return select(curve, m.m_linearSlope * x + m.m_linearOffset, x < m.m_linb);
}

static inline float16 stream_remap_toe16(float16 x, float from, float to) {
    return select((x - from) * (MVNT_ACESCCT_C3 - to) / (MVNT_ACESCCT_C3 - from) + to, x,
                  x >= MVNT_ACESCCT_C3);
}

// The first three channels of sixteen texels through the curves, in the order
// transform_extended takes them.
static inline Texels16 stream_curves16(Texels16 c, MVNT_GammaParameters gamma,
                                       MVNT_LogParameters log, MVNT_TransformDirection direction) {
    if (direction == MVNT_Forward) {
        if (log.enabled) {
            const MVNT_forward_m_params m = log_forward_params(log);
            c.x = stream_log_forward16(c.x, m);
            c.y = stream_log_forward16(c.y, m);
            c.z = stream_log_forward16(c.z, m);
        }
        if (gamma.enabled) {
            c.x = stream_gamma_forward16(c.x, gamma);
            c.y = stream_gamma_forward16(c.y, gamma);
            c.z = stream_gamma_forward16(c.z, gamma);
        }
    } else if (direction == MVNT_Inverse) {
        if (gamma.enabled) {
            c.x = stream_gamma_inverse16(c.x, gamma);
            c.y = stream_gamma_inverse16(c.y, gamma);
            c.z = stream_gamma_inverse16(c.z, gamma);
        }
        if (log.enabled) {
            const MVNT_inverse_m_params m = log_inverse_params(log);
            c.x = stream_log_inverse16(c.x, m);
            c.y = stream_log_inverse16(c.y, m);
            c.z = stream_log_inverse16(c.z, m);
        }
    }
    return c;
}

// The LUT step of the per-texel form on sixteen texels.
static inline Texels16 stream_lut16(Texels16 c, texture3d_r lut, bool forward,
                                    uint acescct_shadows_compression) {
    if (forward) {
        const float span = MVNT_STREAM_LUT_HIGH - MVNT_STREAM_LUT_LOW;
        c.x = (c.x - MVNT_STREAM_LUT_LOW) / span;
        c.y = (c.y - MVNT_STREAM_LUT_LOW) / span;
        c.z = (c.z - MVNT_STREAM_LUT_LOW) / span;
    } else if (acescct_shadows_compression) {
        c.x = stream_remap_toe16(c.x, MVNT_ACESCCT_C1, MVNT_ACESCCT_C2);
        c.y = stream_remap_toe16(c.y, MVNT_ACESCCT_C1, MVNT_ACESCCT_C2);
        c.z = stream_remap_toe16(c.z, MVNT_ACESCCT_C1, MVNT_ACESCCT_C2);
    }
    // lut_centre_coord per axis.
    const float w = (float)get_texture_width(lut);
    const float h = (float)get_texture_height(lut);
    const float d = (float)get_texture_depth(lut);
    sample_texture16_filtered(lut, (clamp(c.x, 0.0f, 1.0f) * (w - 1.0f) + 0.5f) / w,
                              (clamp(c.y, 0.0f, 1.0f) * (h - 1.0f) + 0.5f) / h,
                              (clamp(c.z, 0.0f, 1.0f) * (d - 1.0f) + 0.5f) / d, &c.x, &c.y, &c.z);
    if (forward && acescct_shadows_compression) {
        c.x = stream_remap_toe16(c.x, MVNT_ACESCCT_C2, MVNT_ACESCCT_C1);
        c.y = stream_remap_toe16(c.y, MVNT_ACESCCT_C2, MVNT_ACESCCT_C1);
        c.z = stream_remap_toe16(c.z, MVNT_ACESCCT_C2, MVNT_ACESCCT_C1);
    }
    return c;
}

// The transform of sixteen texels, as stream_transform_texel takes each; the output blend runs
// it inside its own pass too.
static inline Texels16
stream_transform16(Texels16 in, texture3d_r transform_lut, MVNT_GammaParameters gamma_params,
                   MVNT_LogParameters log_params, MVNT_TransformDirection direction,
                   uint transform_lut_enabled, uint transform_function_enabled,
                   uint acescct_shadows_compression, float impact) {
    Texels16 c = in;
    if (transform_function_enabled) {
        c = stream_curves16(c, gamma_params, log_params, direction);
    }
    if (transform_lut_enabled) {
        c = stream_lut16(c, transform_lut, direction == MVNT_Forward, acescct_shadows_compression);
    }
    c.x = mix(clamp(in.x, 0.0f, 1.0f), c.x, impact);
    c.y = mix(clamp(in.y, 0.0f, 1.0f), c.y, impact);
    c.z = mix(clamp(in.z, 0.0f, 1.0f), c.z, impact);
    c.w = in.w;
    return c;
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), each
// channel of the sixteen in one vector. Flattened: the helpers return structures, which the
// device would otherwise keep in memory for every work-item of a group.
#define STREAM_TRANSFORM_TEXELS 16

__kernel __attribute__((flatten)) void kernel_stream_transform_ext(
    texture2d_r source, texture2d_w destination, texture3d_r transform_lut,
    MVNT_GammaParameters gamma_params, MVNT_LogParameters log_params, float16 cs_forward_matrix,
    float16 cs_inverse_matrix, MVNT_TransformDirection direction, uint transform_lut_enabled,
    uint transform_function_enabled, uint acescct_shadows_compression, float impact) {
    (void)cs_forward_matrix;
    (void)cs_inverse_matrix;
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, STREAM_TRANSFORM_TEXELS, destination);
    const Texels16 in = texels16_resampled(source, size, x0, y);
    const Texels16 c = stream_transform16(in, transform_lut, gamma_params, log_params, direction,
                                          transform_lut_enabled, transform_function_enabled,
                                          acescct_shadows_compression, impact);
    const Texels16Run run = {0, rgba32f_run16(destination, size, x0, y)};
    texels16_write(destination, c, size, x0, y, run);
}
