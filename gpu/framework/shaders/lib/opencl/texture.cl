// The texture types and every texel read, write and sample. The host places this file verbatim
// in front of the expanded program, so its conditionals are left to the OpenCL compiler: the
// program is built with MVNT_TEXTURE_BUFFERS for devices that keep textures in buffers.
//
// Kernels declare textures with these types only: texture{1,2,3}d_r (read), _w (write), _rw
// (both; OpenCL C 2.0 and later on images) and query them with get_texture_dim / _width /
// _height / _depth.

// The LUT kernels write 3D images: an extension in 1.2, core in 2.0, a feature in 3.0. The pragma
// is required by 1.2 and accepted (without effect) by the later versions.
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

// Without AVX-512 (or AVX for 8 lanes) the compiler warns at every call that takes or returns a
// vector wider than the registers, built-ins and inlined helpers too, although the whole program
// and its built-ins are compiled for one instruction set and such calls are inlined. The calls
// that stay calls (the noinline lane-by-lane paths) pass wide vectors by address instead.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wpsabi"
#endif

#define MVNT_TEXTURE_FN static inline __attribute__((overloadable))

// Sampler modes of sample_texture, one flag of each group; the values are the host's too.
#define MVNT_SAMPLER_NORMALIZED 1
#define MVNT_SAMPLER_LINEAR 2
#define MVNT_SAMPLER_CLAMP_TO_EDGE 0
#define MVNT_SAMPLER_CLAMP 4
#define MVNT_SAMPLER_REPEAT 8
#define MVNT_SAMPLER_MIRRORED_REPEAT 12
#define MVNT_SAMPLER_ADDRESS 12

// What the two fixed reads use: texels at integer coordinates clamped to the edge, and filtered
// reads at normalised coordinates mirrored back into [0, 1].
#define MVNT_SAMPLER_TEXELS MVNT_SAMPLER_CLAMP_TO_EDGE
#define MVNT_SAMPLER_FILTERED                                                                      \
    (MVNT_SAMPLER_NORMALIZED | MVNT_SAMPLER_LINEAR | MVNT_SAMPLER_MIRRORED_REPEAT)

// Sixteen coordinates from vectors of their x, y and z, for the reads that take them one by one.
static inline void texture_coords16(float16 x, float16 y, float16 z, float4* coords) {
    float xs[16];
    float ys[16];
    float zs[16];
    vstore16(x, 0, xs);
    vstore16(y, 0, ys);
    vstore16(z, 0, zs);
    for (int k = 0; k < 16; ++k) {
        coords[k] = (float4)(xs[k], ys[k], zs[k], 0.0f);
    }
}

#ifdef MVNT_TEXTURE_BUFFERS

// A texture is one buffer: this header, then the texels row after row and slice after slice,
// four channels each, in the format the header names (the host's TextureDesc::PixelFormat).
typedef struct {
    int width;
    int height;
    int depth;
    int format;
} Texture1d;
typedef struct {
    int width;
    int height;
    int depth;
    int format;
} Texture2d;
typedef struct {
    int width;
    int height;
    int depth;
    int format;
} Texture3d;

#define MVNT_TEXTURE_RGBA16F 0
#define MVNT_TEXTURE_RGBA32F 1
#define MVNT_TEXTURE_RGBA8U 2
#define MVNT_TEXTURE_RGBA16U 3
#define MVNT_TEXTURE_RGBA32U 4

#define texture1d_r __global const Texture1d*
#define texture1d_w __global Texture1d*
#define texture1d_rw __global Texture1d*
#define texture2d_r __global const Texture2d*
#define texture2d_w __global Texture2d*
#define texture2d_rw __global Texture2d*
#define texture3d_r __global const Texture3d*
#define texture3d_w __global Texture3d*
#define texture3d_rw __global Texture3d*

#define get_texture_width(t) ((t)->width)
#define get_texture_height(t) ((t)->height)
#define get_texture_depth(t) ((t)->depth)
MVNT_TEXTURE_FN int2 get_texture_dim(texture2d_r t) {
    return (int2)(t->width, t->height);
}
MVNT_TEXTURE_FN int4 get_texture_dim(texture3d_r t) {
    return (int4)(t->width, t->height, t->depth, 0);
}

// Integer formats hold their values: 255 reads as 255.0, and writes round and saturate. Texels
// start 16 bytes in, so every format's four channels load as one aligned vector.
static inline float4 texture_load(__global const void* texels, int format, int i) {
    if (format == MVNT_TEXTURE_RGBA32F) {
        return ((__global const float4*)texels)[i];
    }
    if (format == MVNT_TEXTURE_RGBA16F) {
        return vload_half4(i, (__global const half*)texels);
    }
    if (format == MVNT_TEXTURE_RGBA8U) {
        return convert_float4(((__global const uchar4*)texels)[i]);
    }
    if (format == MVNT_TEXTURE_RGBA16U) {
        return convert_float4(((__global const ushort4*)texels)[i]);
    }
    return convert_float4(((__global const uint4*)texels)[i]);
}

static inline void texture_store(__global void* texels, int format, int i, float4 color) {
    if (format == MVNT_TEXTURE_RGBA32F) {
        ((__global float4*)texels)[i] = color;
    } else if (format == MVNT_TEXTURE_RGBA16F) {
        vstore_half4_rte(color, i, (__global half*)texels);
    } else if (format == MVNT_TEXTURE_RGBA8U) {
        ((__global uchar4*)texels)[i] = convert_uchar4_sat_rte(color);
    } else if (format == MVNT_TEXTURE_RGBA16U) {
        ((__global ushort4*)texels)[i] = convert_ushort4_sat_rte(color);
    } else {
        ((__global uint4*)texels)[i] = convert_uint4_sat_rte(color);
    }
}

// Four texels of a filtered read with one test of the format; float textures load directly.
typedef struct {
    float4 c00;
    float4 c10;
    float4 c01;
    float4 c11;
} TextureQuad;

static inline TextureQuad texture_quad(__global const void* texels, int format, int4 i) {
    TextureQuad q;
    if (format == MVNT_TEXTURE_RGBA32F) {
        __global const float4* p = (__global const float4*)texels;
        q.c00 = p[i.x];
        q.c10 = p[i.y];
        q.c01 = p[i.z];
        q.c11 = p[i.w];
    } else {
        q.c00 = texture_load(texels, format, i.x);
        q.c10 = texture_load(texels, format, i.y);
        q.c01 = texture_load(texels, format, i.z);
        q.c11 = texture_load(texels, format, i.w);
    }
    return q;
}

// The texel at an index already inside the texture.
#define MVNT_TEXEL(t, i) texture_load((__global const void*)((t) + 1), (t)->format, (i))

MVNT_TEXTURE_FN float4 read_image(texture1d_r t, int gid) {
    return MVNT_TEXEL(t, clamp(gid, 0, t->width - 1));
}
MVNT_TEXTURE_FN float4 read_image(texture2d_r t, int2 gid) {
    const int w = t->width;
    const int2 p = clamp(gid, (int2)(0), (int2)(w - 1, t->height - 1));
    return MVNT_TEXEL(t, p.y * w + p.x);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r t, int3 gid) {
    const int w = t->width;
    const int h = t->height;
    const int3 p = clamp(gid, (int3)(0), (int3)(w - 1, h - 1, t->depth - 1));
    return MVNT_TEXEL(t, (p.z * h + p.y) * w + p.x);
}

// Writes outside the texture are dropped (on images they are undefined; here they would land in
// another texture's memory).
MVNT_TEXTURE_FN void write_image(texture1d_w t, float4 color, int gid) {
    if ((uint)gid < (uint)t->width) {
        texture_store((__global void*)(t + 1), t->format, gid, color);
    }
}
MVNT_TEXTURE_FN void write_image(texture2d_w t, float4 color, int2 gid) {
    const int w = t->width;
    if ((uint)gid.x < (uint)w && (uint)gid.y < (uint)t->height) {
        texture_store((__global void*)(t + 1), t->format, gid.y * w + gid.x, color);
    }
}
MVNT_TEXTURE_FN void write_image(texture3d_w t, float4 color, int3 gid) {
    const int w = t->width;
    const int h = t->height;
    if ((uint)gid.x < (uint)w && (uint)gid.y < (uint)h && (uint)gid.z < (uint)t->depth) {
        texture_store((__global void*)(t + 1), t->format, (gid.z * h + gid.y) * w + gid.x, color);
    }
}

// Sixteen texels of a row from gid on, for kernels that carry sixteen per work-item, with one
// test of the format for all of them: the reads as read_image gives each (clamped to the edge),
// the writes as write_image takes each (dropped outside the texture).
MVNT_TEXTURE_FN void read_image16(texture2d_r t, int2 gid, float4* texels) {
    const int w = t->width;
    const int row = clamp(gid.y, 0, t->height - 1) * w;
    __global const void* p = (__global const void*)(t + 1);
    if (t->format == MVNT_TEXTURE_RGBA32F) {
        for (int k = 0; k < 16; ++k) {
            texels[k] = texture_load(p, MVNT_TEXTURE_RGBA32F, row + clamp(gid.x + k, 0, w - 1));
        }
    } else {
        for (int k = 0; k < 16; ++k) {
            texels[k] = texture_load(p, t->format, row + clamp(gid.x + k, 0, w - 1));
        }
    }
}

MVNT_TEXTURE_FN void write_image16(texture2d_w t, const float4* texels, int2 gid) {
    const int w = t->width;
    if ((uint)gid.y >= (uint)t->height) {
        return;
    }
    const int row = gid.y * w;
    __global void* p = (__global void*)(t + 1);
    if (t->format == MVNT_TEXTURE_RGBA32F && gid.x >= 0 && gid.x <= w - 16) {
        for (int k = 0; k < 16; ++k) {
            texture_store(p, MVNT_TEXTURE_RGBA32F, row + gid.x + k, texels[k]);
        }
        return;
    }
    for (int k = 0; k < 16; ++k) {
        if ((uint)(gid.x + k) < (uint)w) {
            texture_store(p, t->format, row + gid.x + k, texels[k]);
        }
    }
}

// The axes of a sampled read, by the OpenCL sampler rules: the texel indices the read takes, the
// weight of the second and whether each lies on the border (clamp addressing reads the border
// colour, zero, outside the texture). Indices always end inside the texture, whatever the
// coordinate (NaN, infinite), so no read leaves the buffer. TextureAxes holds x, y and z in one
// vector each, so the arithmetic of all axes is one vector instruction (unused lanes have extent
// 1); TextureAxes16 holds one axis of sixteen reads.
//
// texture_floor is floor() for |v| below 2^31, in a few instructions: the built-in is a library
// call on CPU devices.
#define MVNT_TEXTURE_AXES(Axes, axes, N)                                                           \
    typedef struct {                                                                               \
        int##N i0;                                                                                 \
        int##N i1;                                                                                 \
        float##N a;                                                                                \
        float##N in0;                                                                              \
        float##N in1;                                                                              \
    } Axes;                                                                                        \
                                                                                                   \
    MVNT_TEXTURE_FN float##N texture_floor(float##N v) {                                           \
        const float##N t = convert_float##N(convert_int##N(v));                                    \
        return select(t, t - 1.0f, t > v);                                                         \
    }                                                                                              \
                                                                                                   \
    static inline Axes axes(float##N c, int##N n, int mode) {                                      \
        const int address = mode & MVNT_SAMPLER_ADDRESS;                                           \
        const bool normalized = (mode & MVNT_SAMPLER_NORMALIZED) != 0;                             \
        /* Far outside any texture, yet exact in int; NaN lands on an edge. */                     \
        float##N u = fmax(fmin(c, 1.0e9f), -1.0e9f);                                               \
        if (normalized) {                                                                          \
            u = fmax(fmin(c, 1.0e5f), -1.0e5f);                                                    \
            if (address == MVNT_SAMPLER_REPEAT) {                                                  \
                u -= texture_floor(u);                                                             \
            } else if (address == MVNT_SAMPLER_MIRRORED_REPEAT) {                                  \
                /* |c - 2 rint(c / 2)|; ties of rint fall on odd c, where both sides give 1. */    \
                u = fabs(u - 2.0f * texture_floor(0.5f * u + 0.5f));                               \
            }                                                                                      \
            u *= convert_float##N(n);                                                              \
        }                                                                                          \
        Axes s;                                                                                    \
        if ((mode & MVNT_SAMPLER_LINEAR) != 0) {                                                   \
            const float##N f = texture_floor(u - 0.5f);                                            \
            s.a = (u - 0.5f) - f;                                                                  \
            s.i0 = convert_int##N(f);                                                              \
            s.i1 = s.i0 + 1;                                                                       \
        } else {                                                                                   \
            s.a = (float##N)(0.0f);                                                                \
            s.i0 = convert_int##N(texture_floor(u));                                               \
            s.i1 = s.i0;                                                                           \
        }                                                                                          \
        s.in0 = (float##N)(1.0f);                                                                  \
        s.in1 = (float##N)(1.0f);                                                                  \
        if (normalized && address == MVNT_SAMPLER_REPEAT) {                                        \
            s.i0 = select(s.i0, s.i0 + n, s.i0 < 0);                                               \
            s.i0 = select(s.i0, s.i0 - n, s.i0 > n - 1);                                           \
            s.i1 = select(s.i1, s.i1 - n, s.i1 > n - 1);                                           \
        } else if (address == MVNT_SAMPLER_CLAMP) {                                                \
            s.in0 = select((float##N)(0.0f), (float##N)(1.0f), (s.i0 >= 0) & (s.i0 < n));          \
            s.in1 = select((float##N)(0.0f), (float##N)(1.0f), (s.i1 >= 0) & (s.i1 < n));          \
        }                                                                                          \
        s.i0 = clamp(s.i0, (int##N)(0), n - 1);                                                    \
        s.i1 = clamp(s.i1, (int##N)(0), n - 1);                                                    \
        return s;                                                                                  \
    }
MVNT_TEXTURE_AXES(TextureAxes, texture_axes, 4)
MVNT_TEXTURE_AXES(TextureAxes16, texture_axes16, 16)

// A trilinear read from the indices of its eight texels (x fastest, then y, then z) and the
// weights of each axis' first and second texel. Called with a constant format, the loads are
// plain vector loads.
static inline float4 texture_trilinear(__global const void* texels, int format, int8 i, float4 w0,
                                       float4 w1) {
    const float4 top0 =
        texture_load(texels, format, i.s0) * w0.x + texture_load(texels, format, i.s1) * w1.x;
    const float4 bottom0 =
        texture_load(texels, format, i.s2) * w0.x + texture_load(texels, format, i.s3) * w1.x;
    const float4 top1 =
        texture_load(texels, format, i.s4) * w0.x + texture_load(texels, format, i.s5) * w1.x;
    const float4 bottom1 =
        texture_load(texels, format, i.s6) * w0.x + texture_load(texels, format, i.s7) * w1.x;
    const float4 plane0 = top0 * w0.y + bottom0 * w1.y;
    const float4 plane1 = top1 * w0.y + bottom1 * w1.y;
    return plane0 * w0.z + plane1 * w1.z;
}

MVNT_TEXTURE_FN float4 sample_texture(texture1d_r t, int mode, float coord) {
    const TextureAxes x =
        texture_axes((float4)(coord, 0.0f, 0.0f, 0.0f), (int4)(t->width, 1, 1, 1), mode);
    const float4 c0 = MVNT_TEXEL(t, x.i0.x) * x.in0.x;
    if ((mode & MVNT_SAMPLER_LINEAR) == 0) {
        return c0;
    }
    return c0 * (1.0f - x.a.x) + MVNT_TEXEL(t, x.i1.x) * (x.in1.x * x.a.x);
}

MVNT_TEXTURE_FN float4 sample_texture(texture2d_r t, int mode, float2 coords) {
    const int w = t->width;
    const TextureAxes s =
        texture_axes((float4)(coords, 0.0f, 0.0f), (int4)(w, t->height, 1, 1), mode);
    const int r0 = s.i0.y * w;
    if ((mode & MVNT_SAMPLER_LINEAR) == 0) {
        return MVNT_TEXEL(t, r0 + s.i0.x) * (s.in0.x * s.in0.y);
    }
    const int r1 = s.i1.y * w;
    const TextureQuad q = texture_quad((__global const void*)(t + 1), t->format,
                                       (int4)(r0 + s.i0.x, r0 + s.i1.x, r1 + s.i0.x, r1 + s.i1.x));
    if ((mode & MVNT_SAMPLER_ADDRESS) != MVNT_SAMPLER_CLAMP) {
        return mix(mix(q.c00, q.c10, s.a.x), mix(q.c01, q.c11, s.a.x), s.a.y);
    }
    const float4 w0 = s.in0 * (1.0f - s.a);
    const float4 w1 = s.in1 * s.a;
    const float4 top = q.c00 * w0.x + q.c10 * w1.x;
    const float4 bottom = q.c01 * w0.x + q.c11 * w1.x;
    return top * w0.y + bottom * w1.y;
}

MVNT_TEXTURE_FN float4 sample_texture(texture3d_r t, int mode, float3 coords) {
    const int w = t->width;
    const int h = t->height;
    const TextureAxes s = texture_axes((float4)(coords, 0.0f), (int4)(w, h, t->depth, 1), mode);
    if ((mode & MVNT_SAMPLER_LINEAR) == 0) {
        return MVNT_TEXEL(t, (s.i0.z * h + s.i0.y) * w + s.i0.x) * (s.in0.x * s.in0.y * s.in0.z);
    }
    const int r00 = (s.i0.z * h + s.i0.y) * w;
    const int r01 = (s.i0.z * h + s.i1.y) * w;
    const int r10 = (s.i1.z * h + s.i0.y) * w;
    const int r11 = (s.i1.z * h + s.i1.y) * w;
    const int8 i = (int8)(r00 + s.i0.x, r00 + s.i1.x, r01 + s.i0.x, r01 + s.i1.x, r10 + s.i0.x,
                          r10 + s.i1.x, r11 + s.i0.x, r11 + s.i1.x);
    const float4 w0 = s.in0 * (1.0f - s.a);
    const float4 w1 = s.in1 * s.a;
    __global const void* texels = (__global const void*)(t + 1);
    // One test of the format for all eight texels.
    if (t->format == MVNT_TEXTURE_RGBA32F) {
        return texture_trilinear(texels, MVNT_TEXTURE_RGBA32F, i, w0, w1);
    }
    return texture_trilinear(texels, t->format, i, w0, w1);
}

// Sixteen reads at once (the xyz of each coordinate), their coordinates worked out in vectors of
// sixteen lanes: the CPU devices run work-items one after another, so this is where their SIMD
// comes from. Each read gives exactly what sample_texture gives. sample_texture16_planes takes
// the coordinates as three vectors of their x, y and z.
MVNT_TEXTURE_FN void sample_texture16_planes(texture3d_r t, int mode, float16 cx, float16 cy,
                                             float16 cz, float4* reads) {
    if (t->format != MVNT_TEXTURE_RGBA32F) {
        float4 coords[16];
        texture_coords16(cx, cy, cz, coords);
        for (int k = 0; k < 16; ++k) {
            reads[k] = sample_texture(t, mode, coords[k].xyz);
        }
        return;
    }
    const int w = t->width;
    const int h = t->height;
    const TextureAxes16 sx = texture_axes16(cx, (int16)(w), mode);
    const TextureAxes16 sy = texture_axes16(cy, (int16)(h), mode);
    const TextureAxes16 sz = texture_axes16(cz, (int16)(t->depth), mode);
    __global const float4* texels = (__global const float4*)(t + 1);
    if ((mode & MVNT_SAMPLER_LINEAR) == 0) {
        int at[16];
        float weight[16];
        vstore16((sz.i0 * h + sy.i0) * w + sx.i0, 0, at);
        vstore16(sx.in0 * sy.in0 * sz.in0, 0, weight);
        for (int k = 0; k < 16; ++k) {
            reads[k] = texels[at[k]] * weight[k];
        }
        return;
    }
    const int16 r00 = (sz.i0 * h + sy.i0) * w;
    const int16 r01 = (sz.i0 * h + sy.i1) * w;
    const int16 r10 = (sz.i1 * h + sy.i0) * w;
    const int16 r11 = (sz.i1 * h + sy.i1) * w;
    int at[8][16];
    vstore16(r00 + sx.i0, 0, at[0]);
    vstore16(r00 + sx.i1, 0, at[1]);
    vstore16(r01 + sx.i0, 0, at[2]);
    vstore16(r01 + sx.i1, 0, at[3]);
    vstore16(r10 + sx.i0, 0, at[4]);
    vstore16(r10 + sx.i1, 0, at[5]);
    vstore16(r11 + sx.i0, 0, at[6]);
    vstore16(r11 + sx.i1, 0, at[7]);
    float weight[6][16];
    vstore16(sx.in0 * (1.0f - sx.a), 0, weight[0]);
    vstore16(sy.in0 * (1.0f - sy.a), 0, weight[1]);
    vstore16(sz.in0 * (1.0f - sz.a), 0, weight[2]);
    vstore16(sx.in1 * sx.a, 0, weight[3]);
    vstore16(sy.in1 * sy.a, 0, weight[4]);
    vstore16(sz.in1 * sz.a, 0, weight[5]);
    for (int k = 0; k < 16; ++k) {
        const int8 i =
            (int8)(at[0][k], at[1][k], at[2][k], at[3][k], at[4][k], at[5][k], at[6][k], at[7][k]);
        const float4 w0 = (float4)(weight[0][k], weight[1][k], weight[2][k], 0.0f);
        const float4 w1 = (float4)(weight[3][k], weight[4][k], weight[5][k], 0.0f);
        reads[k] = texture_trilinear(texels, MVNT_TEXTURE_RGBA32F, i, w0, w1);
    }
}

MVNT_TEXTURE_FN void sample_texture16(texture3d_r t, int mode, const float4* coords,
                                      float4* reads) {
    if (t->format != MVNT_TEXTURE_RGBA32F) {
        for (int k = 0; k < 16; ++k) {
            reads[k] = sample_texture(t, mode, coords[k].xyz);
        }
        return;
    }
    float x[16];
    float y[16];
    float z[16];
    for (int k = 0; k < 16; ++k) {
        x[k] = coords[k].x;
        y[k] = coords[k].y;
        z[k] = coords[k].z;
    }
    sample_texture16_planes(t, mode, vload16(0, x), vload16(0, y), vload16(0, z), reads);
}

#else

#define texture1d_r read_only image1d_t
#define texture1d_w write_only image1d_t
#define texture1d_rw read_write image1d_t
#define texture2d_r read_only image2d_t
#define texture2d_w write_only image2d_t
#define texture2d_rw read_write image2d_t
#define texture3d_r read_only image3d_t
#define texture3d_w write_only image3d_t
#define texture3d_rw read_write image3d_t

#define get_texture_dim(t) get_image_dim(t)
#define get_texture_width(t) get_image_width(t)
#define get_texture_height(t) get_image_height(t)
#define get_texture_depth(t) get_image_depth(t)

// Samplers must be constants on images: one per valid mode. Repeat and mirrored repeat need
// normalised coordinates; unnormalised forms of them read as clamp to edge.
#define MVNT_IMAGE_SAMPLER(mode, flags) __constant sampler_t mvnt_sampler_##mode = flags;
MVNT_IMAGE_SAMPLER(0, CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(1, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(2, CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR)
MVNT_IMAGE_SAMPLER(3, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR)
MVNT_IMAGE_SAMPLER(4, CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(5, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(6, CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_LINEAR)
MVNT_IMAGE_SAMPLER(7, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP | CLK_FILTER_LINEAR)
MVNT_IMAGE_SAMPLER(9, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_REPEAT | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(11, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_REPEAT | CLK_FILTER_LINEAR)
MVNT_IMAGE_SAMPLER(13,
                   CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_NEAREST)
MVNT_IMAGE_SAMPLER(15, CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR)

MVNT_TEXTURE_FN float4 read_image(texture1d_r image, int gid) {
    return read_imagef(image, mvnt_sampler_0, gid);
}
MVNT_TEXTURE_FN float4 read_image(texture2d_r image, int2 gid) {
    return read_imagef(image, mvnt_sampler_0, gid);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r image, int3 gid) {
    return read_imagef(image, mvnt_sampler_0, (int4)(gid, 0));
}

MVNT_TEXTURE_FN void write_image(texture1d_w image, float4 color, int gid) {
    write_imagef(image, gid, color);
}
MVNT_TEXTURE_FN void write_image(texture2d_w image, float4 color, int2 gid) {
    write_imagef(image, gid, color);
}
MVNT_TEXTURE_FN void write_image(texture3d_w image, float4 color, int3 gid) {
    write_imagef(image, (int4)(gid, 0), color);
}

MVNT_TEXTURE_FN void read_image16(texture2d_r image, int2 gid, float4* texels) {
    for (int k = 0; k < 16; ++k) {
        texels[k] = read_image(image, gid + (int2)(k, 0));
    }
}
MVNT_TEXTURE_FN void write_image16(texture2d_w image, const float4* texels, int2 gid) {
    const int2 size = get_image_dim(image);
    for (int k = 0; k < 16; ++k) {
        if ((uint)(gid.x + k) < (uint)size.x && (uint)gid.y < (uint)size.y) {
            write_image(image, texels[k], gid + (int2)(k, 0));
        }
    }
}

#define MVNT_SAMPLER_SWITCH                                                                        \
    switch (mode) {                                                                                \
    case 1:                                                                                        \
        return read_imagef(image, mvnt_sampler_1, at);                                             \
    case 2:                                                                                        \
    case 10:                                                                                       \
    case 14:                                                                                       \
        return read_imagef(image, mvnt_sampler_2, at);                                             \
    case 3:                                                                                        \
        return read_imagef(image, mvnt_sampler_3, at);                                             \
    case 4:                                                                                        \
        return read_imagef(image, mvnt_sampler_4, at);                                             \
    case 5:                                                                                        \
        return read_imagef(image, mvnt_sampler_5, at);                                             \
    case 6:                                                                                        \
        return read_imagef(image, mvnt_sampler_6, at);                                             \
    case 7:                                                                                        \
        return read_imagef(image, mvnt_sampler_7, at);                                             \
    case 9:                                                                                        \
        return read_imagef(image, mvnt_sampler_9, at);                                             \
    case 11:                                                                                       \
        return read_imagef(image, mvnt_sampler_11, at);                                            \
    case 13:                                                                                       \
        return read_imagef(image, mvnt_sampler_13, at);                                            \
    case 15:                                                                                       \
        return read_imagef(image, mvnt_sampler_15, at);                                            \
    default:                                                                                       \
        return read_imagef(image, mvnt_sampler_0, at);                                             \
    }

MVNT_TEXTURE_FN float4 sample_texture(texture1d_r image, int mode, float coord) {
    const float at = coord;
    MVNT_SAMPLER_SWITCH
}
MVNT_TEXTURE_FN float4 sample_texture(texture2d_r image, int mode, float2 coords) {
    const float2 at = coords;
    MVNT_SAMPLER_SWITCH
}
MVNT_TEXTURE_FN float4 sample_texture(texture3d_r image, int mode, float3 coords) {
    const float4 at = (float4)(coords, 0.0f);
    MVNT_SAMPLER_SWITCH
}

MVNT_TEXTURE_FN void sample_texture16(texture3d_r image, int mode, const float4* coords,
                                      float4* reads) {
    for (int k = 0; k < 16; ++k) {
        reads[k] = sample_texture(image, mode, coords[k].xyz);
    }
}

MVNT_TEXTURE_FN void sample_texture16_planes(texture3d_r image, int mode, float16 cx, float16 cy,
                                             float16 cz, float4* reads) {
    float4 coords[16];
    texture_coords16(cx, cy, cz, coords);
    sample_texture16(image, mode, coords, reads);
}

#endif

// Storage-independent forms.

MVNT_TEXTURE_FN float4 read_image(texture1d_r image, float coord) {
    return sample_texture(image, MVNT_SAMPLER_FILTERED, coord);
}
MVNT_TEXTURE_FN float4 read_image(texture2d_r image, float2 coords) {
    return sample_texture(image, MVNT_SAMPLER_FILTERED, coords);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r image, float3 coords) {
    return sample_texture(image, MVNT_SAMPLER_FILTERED, coords);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r image, float4 coords) {
    return sample_texture(image, MVNT_SAMPLER_FILTERED, coords.xyz);
}

// A 1D table per channel: x, y and z each look up their own channel; w passes through.
MVNT_TEXTURE_FN float4 read_image(texture1d_r image, float4 coords) {
    return (float4)(read_image(image, coords.x).x, read_image(image, coords.y).y,
                    read_image(image, coords.z).z, coords.w);
}

// The texels of a 2D rgba32float texture as one array, row after row, for a kernel that tests
// once per work-item and then indexes them directly instead of testing the format per texel.
// Null where the texture is not such an array: images, other formats, and (for reads) a size
// other than `size`, which sampled reads would resample.
#ifdef MVNT_TEXTURE_BUFFERS
MVNT_TEXTURE_FN __global const float4* texture_rgba32f_texels(texture2d_r t, int2 size) {
    return t->format == MVNT_TEXTURE_RGBA32F && t->width == size.x && t->height == size.y
               ? (__global const float4*)(t + 1)
               : 0;
}
MVNT_TEXTURE_FN __global float4* texture_rgba32f_texels(texture2d_w t, int2 size) {
    return t->format == MVNT_TEXTURE_RGBA32F && t->width == size.x && t->height == size.y
               ? (__global float4*)(t + 1)
               : 0;
}
#else
MVNT_TEXTURE_FN __global const float4* texture_rgba32f_texels(texture2d_r t, int2 size) {
    return 0;
}
MVNT_TEXTURE_FN __global float4* texture_rgba32f_texels(texture2d_w t, int2 size) {
    return 0;
}
#endif

// Four texels of a row from `gid` on in one vector (texel k in components 4k .. 4k + 3), for
// kernels that carry several texels per work-item. Reads keep all four inside the texture;
// writes drop the texels outside it. get_texture_format gives the MVNT_TEXTURE_* format of a
// texture's texels (-1 on images, whose reads convert): a kernel that tests it once and passes
// the value to read_image4_as as a constant has its loops compiled for that format alone.
#ifdef MVNT_TEXTURE_BUFFERS

MVNT_TEXTURE_FN int get_texture_format(texture2d_r t) {
    return t->format;
}

MVNT_TEXTURE_FN __attribute__((always_inline)) float16 read_image4_as(texture2d_r t, int2 gid,
                                                                      int format) {
    __global const void* texels = (__global const void*)(t + 1);
    const int i = gid.y * t->width + gid.x;
    if (format == MVNT_TEXTURE_RGBA32F) {
        return vload16(0, (__global const float*)texels + 4 * i);
    }
    if (format == MVNT_TEXTURE_RGBA16F) {
        return vload_half16(0, (__global const half*)texels + 4 * i);
    }
    return (float16)(texture_load(texels, format, i), texture_load(texels, format, i + 1),
                     texture_load(texels, format, i + 2), texture_load(texels, format, i + 3));
}

MVNT_TEXTURE_FN __attribute__((always_inline)) void write_image4(texture2d_w t, float16 color,
                                                                 int2 gid) {
    const int w = t->width;
    if ((uint)gid.y >= (uint)t->height) {
        return;
    }
    __global void* texels = (__global void*)(t + 1);
    const int i = gid.y * w + gid.x;
    if (gid.x >= 0 && gid.x + 3 < w && t->format == MVNT_TEXTURE_RGBA32F) {
        vstore16(color, 0, (__global float*)texels + 4 * i);
    } else if (gid.x >= 0 && gid.x + 3 < w && t->format == MVNT_TEXTURE_RGBA16F) {
        vstore_half16_rte(color, 0, (__global half*)texels + 4 * i);
    } else {
        write_image(t, color.s0123, gid);
        write_image(t, color.s4567, gid + (int2)(1, 0));
        write_image(t, color.s89ab, gid + (int2)(2, 0));
        write_image(t, color.scdef, gid + (int2)(3, 0));
    }
}

#else

#define MVNT_TEXTURE_RGBA16F 0
#define MVNT_TEXTURE_RGBA32F 1

MVNT_TEXTURE_FN int get_texture_format(texture2d_r t) {
    (void)t;
    return -1;
}

MVNT_TEXTURE_FN __attribute__((always_inline)) float16 read_image4_as(texture2d_r t, int2 gid,
                                                                      int format) {
    (void)format;
    return (float16)(read_image(t, gid), read_image(t, gid + (int2)(1, 0)),
                     read_image(t, gid + (int2)(2, 0)), read_image(t, gid + (int2)(3, 0)));
}

MVNT_TEXTURE_FN __attribute__((always_inline)) void write_image4(texture2d_w t, float16 color,
                                                                 int2 gid) {
    const int2 size = get_texture_dim(t);
    if ((uint)gid.y >= (uint)size.y) {
        return;
    }
    // No array of the four: a private array indexed in a loop is kept per work-item.
    if ((uint)gid.x < (uint)size.x) {
        write_image(t, color.s0123, gid);
    }
    if ((uint)(gid.x + 1) < (uint)size.x) {
        write_image(t, color.s4567, gid + (int2)(1, 0));
    }
    if ((uint)(gid.x + 2) < (uint)size.x) {
        write_image(t, color.s89ab, gid + (int2)(2, 0));
    }
    if ((uint)(gid.x + 3) < (uint)size.x) {
        write_image(t, color.scdef, gid + (int2)(3, 0));
    }
}

#endif

MVNT_TEXTURE_FN float16 read_image4(texture2d_r t, int2 gid) {
    return read_image4_as(t, gid, get_texture_format(t));
}

// The texel read_image gives at gid (clamped to the edge), for a kernel that has tested
// get_texture_format once: passed as a constant, the read is compiled for that format alone.
#ifdef MVNT_TEXTURE_BUFFERS
MVNT_TEXTURE_FN __attribute__((always_inline)) float4 read_image_as(texture2d_r t, int2 gid,
                                                                    int format) {
    const int w = t->width;
    const int2 p = clamp(gid, (int2)(0), (int2)(w - 1, t->height - 1));
    return texture_load((__global const void*)(t + 1), format, p.y * w + p.x);
}
#else
MVNT_TEXTURE_FN __attribute__((always_inline)) float4 read_image_as(texture2d_r t, int2 gid,
                                                                    int format) {
    (void)format;
    return read_image(t, gid);
}
#endif
