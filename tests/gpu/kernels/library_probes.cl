// Test-only kernels appended to the embedded program: each calls device library functions on
// the given inputs and writes the results for the host to compare with its reference.

#include "tests/gpu/kernels/stream_test_kernels.cl"

// Sizes and offsets the host's copies of the shared types must match.
__kernel void probe_layouts(__global uint* out) {
    out[0] = sizeof(MVNT_GammaParameters);
    out[1] = sizeof(MVNT_LogParameters);
    out[2] = sizeof(MVNT_LutParameters);
    out[3] = sizeof(MVNT_TransformDirection);
    out[4] = sizeof(Size);
    out[5] = sizeof(ComputeSize);
    out[6] = sizeof(float3x3);
    out[7] = __builtin_offsetof(MVNT_GammaParameters, gamma_side_break);
    out[8] = __builtin_offsetof(MVNT_LogParameters, log2_base);
    out[9] = __builtin_offsetof(ComputeSize, threads_in_grid);
    // The row view strides 16 bytes, the flat view 4.
    float3x3 m;
    for (int i = 0; i < 9; ++i) {
        m.entries[i] = (float)i;
    }
    out[10] = (uint)m.v[1].x;
    out[11] = (uint)m.m21;
    out[12] = (uint)m.entries2[2][1];
}

// The shared records arrive by value with every field in place.
__kernel void probe_struct_args(MVNT_GammaParameters gamma, MVNT_LogParameters log,
                                MVNT_LutParameters lut, __global float* out) {
    out[0] = (float)gamma.enabled;
    out[1] = gamma.base;
    out[2] = gamma.gamma_side_break;
    out[3] = (float)log.enabled;
    out[4] = log.base;
    out[5] = log.linear_offset;
    out[6] = log.log2_base;
    out[7] = (float)lut.enabled;
    out[8] = (float)lut.size;
    out[9] = (float)lut.channels;
}

// The values of the shared enumerations, which the host passes as plain ints.
__kernel void probe_enums(__global int* out) {
    const int values[] = {MVNT_ADDRESS_CLAMP,
                          MVNT_ADDRESS_BORDER,
                          MVNT_ADDRESS_WRAP,
                          MVNT_Normal,
                          MVNT_Luminosity,
                          MVNT_Color,
                          MVNT_Mix,
                          MVNT_Overlay,
                          MVNT_Min,
                          MVNT_Max,
                          MVNT_Add,
                          MVNT_Subtract,
                          MVNT_Bilinear,
                          MVNT_Bicubic,
                          MVNT_Smooth_Bicubic,
                          MVNT_BoxAverage,
                          MVNT_Forward,
                          MVNT_Inverse,
                          MVNT_None,
                          MVNT_log_linear,
                          MVNT_pow_linear};
    for (int i = 0; i < (int)(sizeof values / sizeof values[0]); ++i) {
        out[i] = values[i];
    }
}

// The colour constants and bit constants, in the order the host's table names them.
__kernel void probe_constants(__global float* out) {
    int k = 0;
    const float3 factors[3] = {kVEX_Y_YUV_factor, kVEX_Y_YCbCr_factor, kVEX_Y_mean_factor};
    for (int i = 0; i < 3; ++i) {
        out[k++] = factors[i].x;
        out[k++] = factors[i].y;
        out[k++] = factors[i].z;
    }
    out[k++] = kVEX_Std_Gamma;
    out[k++] = kVEX_RGB2SRGB_Gamma;
    out[k++] = kVEX_Cielab_X;
    out[k++] = kVEX_Cielab_Y;
    out[k++] = kVEX_Cielab_Z;
    const float4 tables[8] = {kVEX_HSV_K0, kVEX_HSV_K1, kVEX_Reds,  kVEX_Yellows,
                              kVEX_Greens, kVEX_Cyans,  kVEX_Blues, kVEX_Magentas};
    for (int i = 0; i < 8; ++i) {
        out[k++] = tables[i].x;
        out[k++] = tables[i].y;
        out[k++] = tables[i].z;
        out[k++] = tables[i].w;
    }
    out[k++] = kVEX_COLOR_TEMP;
    out[k++] = kVEX_COLOR_TINT;
    out[k++] = (float)ieeeMantissa;
    out[k++] = (float)ieeeOne;
}

// Per case (in, slope, offset, direction, opacity): the scalar curves with and without opacity,
// then the vector forms on (in, in / 2, in + 1, 2 in).
__kernel void probe_curves(__global const float* cases, __global float4* out) {
    const int i = get_global_id(0);
    const float in = cases[5 * i];
    const float slope = cases[5 * i + 1];
    const float offset = cases[5 * i + 2];
    const int direction = (int)cases[5 * i + 3];
    const float opacity = cases[5 * i + 4];
    out[3 * i] = (float4)(linear_log(in, slope, offset, direction),
                          linear_log(in, slope, offset, direction, opacity),
                          linear_pow(in, slope, offset, direction),
                          linear_pow(in, slope, offset, direction, opacity));
    const float4 v = (float4)(in, in * 0.5f, in + 1.0f, in * 2.0f);
    out[3 * i + 1] = linear_log(v, slope, offset, direction);
    out[3 * i + 2] = linear_pow(v, slope, offset, direction);
}

// Per input x: the hashes, float_construct and random of x's bits and of small vectors from x.
__kernel void probe_bits(__global const uint* in, __global uint* out) {
    const int i = get_global_id(0);
    const uint x = in[i];
    const uint4 v = (uint4)(x, x + 1u, x + 2u, x + 3u);
    const float4 f = (float4)(as_float(v.x), as_float(v.y), as_float(v.z), as_float(v.w));
    __global uint* o = out + 9 * i;
    o[0] = hash(x);
    o[1] = hash(v.xy);
    o[2] = hash(v.xyz);
    o[3] = hash(v);
    o[4] = float_as_uint(float_construct(x));
    o[5] = float_as_uint(random(f.x));
    o[6] = float_as_uint(random(f.xy));
    o[7] = float_as_uint(random(f.xyz));
    o[8] = float_as_uint(random(f));
}

// Fixed slots, one value each; the host's table names them in this order.
__kernel void probe_math(__global float* out) {
    int k = 0;
    out[k++] = lum((float3)(1.0f));
    out[k++] = lum((float3)(0.2f, 0.5f, 0.8f));
    out[k++] = lerp(2.0f, 6.0f, 0.25f);
    out[k++] = lerp((float3)(0.0f, 1.0f, 2.0f), (float3)(4.0f), 0.5f).z;
    const float3 r = reflect((float3)(1.0f, -1.0f, 0.0f), (float3)(0.0f, 1.0f, 0.0f));
    out[k++] = r.x;
    out[k++] = r.y;
    const float3x3 m = make_float3x3((float3)(1.0f, 2.0f, 3.0f), (float3)(4.0f, 5.0f, 6.0f),
                                     (float3)(7.0f, 8.0f, 9.0f));
    const float3 mv = matrix3x3_mul(m, (float3)(1.0f, 0.0f, 2.0f));
    out[k++] = mv.x;
    out[k++] = mv.y;
    out[k++] = mv.z;
    const float16 m4 = (float16)(1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                 0.0f, 0.0f, 3.0f, 0.0f, 1.0f);
    const float4 m4v = matrix4x4_mul(m4, (float4)(1.0f, 2.0f, 3.0f, 4.0f));
    out[k++] = m4v.x;
    out[k++] = m4v.w;
    out[k++] = compress((float3)(0.5f), (float2)(2.0f, 0.1f)).y;
    out[k++] = permute(3.0f);
    out[k++] = permute((float4)(3.0f)).w;
    out[k++] = taylor_inv_sqrt(1.0f);
    out[k++] = fracf(-1.25f);
    out[k++] = fract((float2)(2.5f, -0.25f)).y;
    out[k++] = fmodf((float3)(7.5f), (float3)(2.0f)).z;
    out[k++] = powf((float2)(2.0f, 3.0f), (float2)(3.0f, 2.0f)).y;
    out[k++] = abs((float3)(-1.5f)).x;
    const int2 truncated = to_int2((float2)(-1.7f, 1.7f));
    out[k++] = (float)truncated.x;
    out[k++] = (float)truncated.y;
    out[k++] = to_float4((float3)(1.0f, 2.0f, 3.0f), 9.0f).w;
    out[k++] = to_float3((float4)(1.0f, 2.0f, 3.0f, 9.0f)).z;
    out[k++] = to_float2((uint2)(7u, 8u)).y;
    out[k++] = (float)to_uint3(-1).x;
    out[k++] = log2f(8.0f);
    out[k++] = log2f((float3)(0.25f)).z;
    out[k++] = log10f(1000.0f);
    out[k++] = log10f((float4)(0.01f)).w;
    out[k++] = fminf(2.0f, -3.0f);
    out[k++] = fmaxf((float2)(2.0f, -3.0f), (float2)(1.0f, -4.0f)).y;
    out[k++] = floorf(-1.5f);
    out[k++] = floorf((float4)(2.75f)).w;
    out[k++] = make_float4(1.0f, 2.0f, 3.0f, 4.0f).z;
    out[k++] = (float)to_int3(7u).y;
    out[k++] = (float)to_uint2((int2)(5, 6)).y;

    Texel1d t1 = {4, 5};
    out[k++] = get_texel_coords(t1);
    t1.gid = 0;
    out[k++] = get_texel_coords(t1);
    Texel1d single = {0, 1};
    out[k++] = get_texel_coords(single);
    Texel2d t2 = {(int2)(3, 0), (int2)(4, 3)};
    out[k++] = get_texel_coords(t2).x;
    out[k++] = get_texel_coords(t2).y;
    Texel3d t3 = {(int3)(0, 1, 2), (int3)(2, 3, 5)};
    out[k++] = get_texel_coords(t3).z;
    out[k++] = get_texel_boundary(t3) ? 1.0f : 0.0f;
    t3.gid.z = 5;
    out[k++] = get_texel_boundary(t3) ? 1.0f : 0.0f;
    t2.gid = (int2)(3, 3);
    out[k++] = get_texel_boundary(t2) ? 1.0f : 0.0f;
    out[k++] = pow_defined(-2.0f, 2.0f);
    out[k++] = pow_defined((float3)(-1.0f, 4.0f, 0.0f), (float3)(0.5f)).y;
    out[k++] = pow_defined((float4)(-1.0f), (float4)(0.0f)).w;
    out[k++] = smoothstep_defined(0.0f, 2.0f, 0.5f);
    out[k++] = smoothstep_defined(0.5f, 0.5f, 0.49f);
    out[k++] = smoothstep_defined(0.5f, 0.5f, 0.5f);
    out[k++] = smoothstep_defined(0.8f, 0.2f, (float4)(0.9f)).w;
}

// tex2D_* by mode (the interpolation mode values) at positions in texels.
__kernel void probe_tex2d(texture2d_r source, __global const float2* positions, int mode,
                          __global float4* out) {
    const int i = get_global_id(0);
    const float2 p = positions[i];
    if (mode == MVNT_Bilinear) {
        out[i] = tex2D_bilinear(source, p.x, p.y);
    } else if (mode == MVNT_Bicubic) {
        out[i] = tex2D_bicubic(source, p.x, p.y);
    } else if (mode == MVNT_Smooth_Bicubic) {
        out[i] = tex2D_smooth_bicubic(source, p.x, p.y);
    } else {
        out[i] = tex2D_box_average(source, p.x, p.y);
    }
}

// The sampled_color family by mode over a destination of the given size, row by row.
__kernel void probe_sampled_color(texture2d_r source, int2 size, int mode, __global float4* out) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    float4 c;
    if (mode == MVNT_Bilinear) {
        c = sampled_color(source, size, gid);
    } else if (mode == MVNT_Bicubic) {
        c = bicubic_sampled_color(source, size, gid);
    } else if (mode == MVNT_Smooth_Bicubic) {
        c = smooth_bicubic_sampled_color(source, size, gid);
    } else {
        c = box_average_sampled_color(source, size, gid);
    }
    out[gid.y * size.x + gid.x] = c;
}

// An identity cube, as the LUT kernels make it: the colour of a cell is its normalised position.
__kernel void probe_write_3d(texture3d_w lut) {
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = (int3)(get_texture_width(lut), get_texture_height(lut), get_texture_depth(lut));
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(lut, (float4)(get_texel_coords(texel), 1.0f), texel.gid);
}

// Per coordinate: the nearest read at the integer cell and the trilinear read at the float one.
__kernel void probe_read_3d(texture3d_r lut, __global const int4* cells,
                            __global const float4* coords, __global float4* out) {
    const int i = get_global_id(0);
    out[2 * i] = read_image(lut, cells[i].xyz);
    out[2 * i + 1] = read_image(lut, coords[i].xyz);
}

// A 1D table whose channel c at texel i holds i * (c + 1).
__kernel void probe_write_1d(texture1d_w table) {
    Texel1d texel = {(int)get_global_id(0), get_texture_width(table)};
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float i = (float)texel.gid;
    write_image(table, (float4)(i, 2.0f * i, 3.0f * i, 4.0f * i), texel.gid);
}

__kernel void probe_read_1d(texture1d_r table, __global const float4* coords,
                            __global float4* out) {
    const int i = get_global_id(0);
    out[3 * i] = read_image(table, coords[i]);
    out[3 * i + 1] = read_image(table, coords[i].x);
    out[3 * i + 2] = read_image(table, (int)coords[i].w);
}

// The gamma transfer curves, forward and inverse, at each input.
__kernel void probe_gamma(__global const float* in, MVNT_GammaParameters p, __global float2* out) {
    const int i = get_global_id(0);
    out[i] = (float2)(gamma_forward_channel(in[i], p), gamma_inverse_channel(in[i], p));
}

// A description made from the identity constructors, then given the curves: the transform of the
// whole description at each input, and the identity's fields for the host to check.
__kernel void probe_stream_space(__global const float4* in, MVNT_GammaParameters gamma,
                                 MVNT_LogParameters log, int direction, __global float4* out,
                                 __global float* identity) {
    const int i = get_global_id(0);
    MVNT_StreamSpace space;
    space.type = MVNT_ColorSpace;
    space.expandable = 0;
    space.transform_func = stream_space_transform_func_identity();
    space.transform_lut = stream_space_transform_lut_identity();
    if (i == 0) {
        const float16 m = space.transform_func.cs_forward_matrix;
        const float16 n = space.transform_func.cs_inverse_matrix;
        for (int k = 0; k < 16; ++k) {
            identity[k] = ((float*)&m)[k];
            identity[16 + k] = ((float*)&n)[k];
        }
        identity[32] = space.transform_func.is_identity;
        identity[33] = space.transform_func.cs_params.gamma.enabled;
        identity[34] = space.transform_func.cs_params.log.enabled;
        identity[35] = space.transform_func.cs_params.gamma.base;
        identity[36] = space.transform_func.cs_params.log.log2_base;
        identity[37] = space.transform_lut.is_identity;
        identity[38] = space.transform_lut.forward.enabled;
        identity[39] = space.transform_lut.forward.size;
        identity[40] = space.transform_lut.forward.channels;
        identity[41] = space.transform_lut.inverse.enabled;
        identity[42] = space.transform_lut.inverse.size;
        identity[43] = space.transform_lut.inverse.channels;
    }
    space.transform_func.cs_params.gamma = gamma;
    space.transform_func.cs_params.log = log;
    out[i] = transform(in[i], space, (MVNT_TransformDirection)direction);
}

// Per pair (x, y): the fast maths, the per-channel transfer curves and the vector forms, in the
// order the host reads them back.
__kernel void probe_fast_math(__global const float2* in, __global float* out) {
    const int i = get_global_id(0);
    const float x = in[i].x;
    const float y = in[i].y;
    __global float* o = out + 16 * i;
    o[0] = mvnt_pow(x, y);
    o[1] = mvnt_powr(x, y);
    o[2] = mvnt_exp(y * 20.0f);
    o[3] = mvnt_log(x);
    o[4] = mvnt_cbrt(y * x);
    o[5] = mvnt_pow((float3)(x), (float3)(y)).z;
    o[6] = srgb_linearize_channel(x / 64.0f);
    o[7] = srgb_encode_channel(x / 64.0f);
    o[8] = rec709_gamma22_to_rec709_linear_channel(x / 64.0f);
    o[9] = rec709_linear_to_rec709_gamma22_channel(x / 64.0f);
    o[10] = rec2020_gamma22_to_rec2020_linear_channel(x / 64.0f);
    o[11] = rec2020_linear_to_rec2020_gamma22_channel(x / 64.0f);
    // The vector forms, each with its other lanes in the fast domain.
    o[12] = mvnt_exp((float3)(1.0f, y * 20.0f, 0.5f)).y;
    o[13] = mvnt_log((float3)(2.0f, 0.5f, x)).z;
    o[14] = mvnt_cbrt((float3)(y * x, 8.0f, 0.1f)).x;
    o[15] = srgb_linearize((float3)(0.5f, x / 64.0f, 0.01f)).y;
}

// The sixteen-lane forms, each work-item on sixteen consecutive pairs: x^y checked and without
// a test (its base 1 where x <= 0), e^(22 y) (beyond 86 some vectors take the lane-by-lane form).
__kernel void probe_fast_math16(__global const float* x, __global const float* y,
                                __global float* pow_out, __global float* pow_normal_out,
                                __global float* exp_out) {
    const int i = get_global_id(0);
    const float16 xs = vload16(i, x);
    const float16 ys = vload16(i, y);
    vstore16(mvnt_pow(xs, ys), i, pow_out);
    vstore16(mvnt_pow_normal(select((float16)(1.0f), xs, xs > 0.0f), ys), i, pow_normal_out);
    vstore16(mvnt_exp(ys * 22.0f), i, exp_out);
}

// Every sampler mode over one texture of each dimension, in the storage the program was built for.
// Images take samplers known when the program is built: one kernel per mode.
#define PROBE_SAMPLE(mode)                                                                         \
    __kernel void probe_sample_##mode(                                                             \
        texture1d_r line, texture2d_r plane, texture3d_r volume, __global const float4* line_at,   \
        __global const float4* plane_at, __global const float4* volume_at,                         \
        __global float4* line_out, __global float4* plane_out, __global float4* volume_out) {      \
        const int i = (int)get_global_id(0);                                                       \
        line_out[i] = sample_texture(line, mode, line_at[i].x);                                    \
        plane_out[i] = sample_texture(plane, mode, plane_at[i].xy);                                \
        volume_out[i] = sample_texture(volume, mode, volume_at[i].xyz);                            \
    }
PROBE_SAMPLE(0)
PROBE_SAMPLE(1)
PROBE_SAMPLE(2)
PROBE_SAMPLE(3)
PROBE_SAMPLE(4)
PROBE_SAMPLE(5)
PROBE_SAMPLE(6)
PROBE_SAMPLE(7)
PROBE_SAMPLE(9)
PROBE_SAMPLE(11)
PROBE_SAMPLE(13)
PROBE_SAMPLE(15)

__kernel void probe_write_2d(texture2d_w target, __global const float4* colours) {
    const int2 gid = (int2)((int)get_global_id(0), (int)get_global_id(1));
    write_image(target, colours[gid.y * get_texture_width(target) + gid.x], gid);
}

// The reads of a volume sixteen at once, sixteen coordinates per work-item, and the same reads
// one by one.
#define PROBE_SAMPLE16(mode)                                                                       \
    __kernel void probe_sample16_##mode(texture3d_r volume, __global const float4* at,             \
                                        __global float4* at_once, __global float4* one_by_one) {   \
        const int i = 16 * (int)get_global_id(0);                                                  \
        float4 coords[16];                                                                         \
        float4 reads[16];                                                                          \
        for (int k = 0; k < 16; ++k) {                                                             \
            coords[k] = at[i + k];                                                                 \
        }                                                                                          \
        sample_texture16(volume, mode, coords, reads);                                             \
        for (int k = 0; k < 16; ++k) {                                                             \
            at_once[i + k] = reads[k];                                                             \
            one_by_one[i + k] = sample_texture(volume, mode, coords[k].xyz);                       \
        }                                                                                          \
    }
PROBE_SAMPLE16(0)
PROBE_SAMPLE16(1)
PROBE_SAMPLE16(2)
PROBE_SAMPLE16(3)
PROBE_SAMPLE16(4)
PROBE_SAMPLE16(5)
PROBE_SAMPLE16(6)
PROBE_SAMPLE16(7)
PROBE_SAMPLE16(9)
PROBE_SAMPLE16(11)
PROBE_SAMPLE16(13)
PROBE_SAMPLE16(15)

// Sixteen texels per work-item copied row-wise, read from `shift` texels to the left of where
// they are written.
__kernel void probe_rows16(texture2d_r source, texture2d_w target, int shift) {
    const int2 gid = (int2)(16 * (int)get_global_id(0), (int)get_global_id(1));
    float4 texels[16];
    read_image16(source, gid - (int2)(shift, 0), texels);
    write_image16(target, texels, gid);
}
