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

__kernel void kernel_stream_transform_ext(
    texture2d_r source, texture2d_w destination, texture3d_r transform_lut,
    MVNT_GammaParameters gamma_params, MVNT_LogParameters log_params, float16 cs_forward_matrix,
    float16 cs_inverse_matrix, MVNT_TransformDirection direction, uint transform_lut_enabled,
    uint transform_function_enabled, uint acescct_shadows_compression, float impact) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 in = sampled_color(source, texel.size, texel.gid);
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
    write_image(destination, (float4)(color.xyz, in.w), texel.gid);
}

// Packed 8-bit BGR pixels, rows of the destination's width, into RGBA texels scaled by `scale`.
__kernel void kernel_bgr8_to_texture(__global const uchar* input, float scale,
                                     texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * (size_t)texel.size.x + (size_t)texel.gid.x;
    const float3 rgb = (float3)(input[3 * i + 2], input[3 * i + 1], input[3 * i]) * scale;
    write_image(destination, (float4)(rgb, 1.0f), texel.gid);
}
