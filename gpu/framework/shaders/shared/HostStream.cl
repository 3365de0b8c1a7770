// Converters between interleaved host pixel buffers (ARGB, BGRA and VUYA; 8-bit, 16-bit, float
// and half float) and an RGBA float texture. Arguments: buffer, image, row_bytes (the length of
// one buffer row in bytes). One work item per texel of the image. 8-bit and 16-bit stores round
// (8-bit) or truncate (16-bit) and saturate, so white stays white and nothing wraps around.

static inline bool host_stream_texel(int2 size, Texel2d* texel) {
    texel->gid = (int2)(get_global_id(0), get_global_id(1));
    texel->size = size;
    return get_texel_boundary(*texel);
}

// First element of the texel in a buffer of `element_bytes`-byte elements.
static inline size_t host_stream_index(Texel2d texel, uint row_bytes, uint element_bytes) {
    return (size_t)texel.gid.y * (row_bytes / element_bytes) + (size_t)texel.gid.x * 4;
}

static inline uchar4 host_stream_store_8b(float4 v) {
    return convert_uchar4_sat_rte(v * 255.0f);
}

__kernel void kernel_argb_to_texture_8b(__global const uchar* buffer, texture2d_w image,
                                        uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 argb = convert_float4(vload4(0, buffer + host_stream_index(texel, row_bytes, 1)));
    write_image(image, argb.yzwx * (1.0f / 255.0f), texel.gid);
}

__kernel void kernel_texture_to_argb_8b(__global uchar* buffer, texture2d_r image, uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    vstore4(host_stream_store_8b(read_image(image, texel.gid).wxyz), 0,
            buffer + host_stream_index(texel, row_bytes, 1));
}

__kernel void kernel_argb_to_texture_16b(__global const ushort* buffer, texture2d_w image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 argb = convert_float4(vload4(0, buffer + host_stream_index(texel, row_bytes, 2)));
    write_image(image, argb.yzwx * (1.0f / 32768.0f), texel.gid);
}

__kernel void kernel_texture_to_argb_16b(__global ushort* buffer, texture2d_r image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    vstore4(convert_ushort4_sat(read_image(image, texel.gid).wxyz * 32768.0f), 0,
            buffer + host_stream_index(texel, row_bytes, 2));
}

__kernel void kernel_argb_to_texture_32b(__global const float* buffer, texture2d_w image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    write_image(image, vload4(0, buffer + host_stream_index(texel, row_bytes, 4)).yzwx, texel.gid);
}

__kernel void kernel_texture_to_argb_32b(__global float* buffer, texture2d_r image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    vstore4(read_image(image, texel.gid).wxyz, 0, buffer + host_stream_index(texel, row_bytes, 4));
}

__kernel void kernel_bgra_to_texture_8b(__global const uchar* buffer, texture2d_w image,
                                        uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 bgra = convert_float4(vload4(0, buffer + host_stream_index(texel, row_bytes, 1)));
    write_image(image, bgra.zyxw * (1.0f / 255.0f), texel.gid);
}

__kernel void kernel_texture_to_bgra_8b(__global uchar* buffer, texture2d_r image, uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    vstore4(host_stream_store_8b(read_image(image, texel.gid).zyxw), 0,
            buffer + host_stream_index(texel, row_bytes, 1));
}

__kernel void kernel_bgra_to_texture_32b(__global const float* buffer, texture2d_w image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    write_image(image, vload4(0, buffer + host_stream_index(texel, row_bytes, 4)).zyxw, texel.gid);
}

__kernel void kernel_texture_to_bgra_32b(__global float* buffer, texture2d_r image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    vstore4(read_image(image, texel.gid).zyxw, 0, buffer + host_stream_index(texel, row_bytes, 4));
}

// (y, u, v) with U and V centred on 0.
static inline float3 host_stream_yuv_to_rgb(float y, float u, float v) {
    return (float3)(y + 1.4f * v, y - 0.343f * u - 0.711f * v, y + 1.765f * u);
}

static inline float3 host_stream_rgb_to_yuv(float3 c) {
    return (float3)(0.299f * c.x + 0.587f * c.y + 0.114f * c.z,
                    -0.169f * c.x - 0.331f * c.y + 0.5f * c.z,
                    0.5f * c.x - 0.419f * c.y - 0.081f * c.z);
}

__kernel void kernel_vuya_to_texture_8b(__global const uchar* buffer, texture2d_w image,
                                        uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 vuya = convert_float4(vload4(0, buffer + host_stream_index(texel, row_bytes, 1))) *
                        (1.0f / 255.0f);
    write_image(image,
                (float4)(host_stream_yuv_to_rgb(vuya.z, vuya.y - 0.5f, vuya.x - 0.5f), vuya.w),
                texel.gid);
}

__kernel void kernel_texture_to_vuya_8b(__global uchar* buffer, texture2d_r image, uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 c = read_image(image, texel.gid);
    const float3 yuv = host_stream_rgb_to_yuv(c.xyz) + (float3)(0.0f, 0.5f, 0.5f);
    vstore4(host_stream_store_8b((float4)(yuv.z, yuv.y, yuv.x, c.w)), 0,
            buffer + host_stream_index(texel, row_bytes, 1));
}

__kernel void kernel_vuya_to_texture_32b(__global const float* buffer, texture2d_w image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 vuya = vload4(0, buffer + host_stream_index(texel, row_bytes, 4));
    write_image(image, (float4)(host_stream_yuv_to_rgb(vuya.z, vuya.y, vuya.x), vuya.w), texel.gid);
}

__kernel void kernel_texture_to_vuya_32b(__global float* buffer, texture2d_r image,
                                         uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const float4 c = read_image(image, texel.gid);
    const float3 yuv = host_stream_rgb_to_yuv(c.xyz);
    vstore4((float4)(yuv.z, yuv.y, yuv.x, c.w), 0, buffer + host_stream_index(texel, row_bytes, 4));
}

// Half floats B, G, R, A, converted on load and store only (no half arithmetic).
__kernel void kernel_bgra16f_to_texture(__global const half* buffer, texture2d_w image,
                                        uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * (row_bytes / 8) + (size_t)texel.gid.x;
    write_image(image, vload_half4(i, buffer).zyxw, texel.gid);
}

__kernel void kernel_texture_to_bgra16f(__global half* buffer, texture2d_r image, uint row_bytes) {
    Texel2d texel;
    if (!host_stream_texel(get_texture_dim(image), &texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * (row_bytes / 8) + (size_t)texel.gid.x;
    vstore_half4_rtz(read_image(image, texel.gid).zyxw, i, buffer);
}
