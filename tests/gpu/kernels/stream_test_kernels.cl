// Kernels only the tests run, appended with the probes: the converters between interleaved host
// pixel buffers and textures, and the masks and charts the tests draw with. The product's
// program does not carry them.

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

__kernel void kernel_buffer_to_texture_ap0_acescct(__global const float* p_Input,
                                                   texture2d_w destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, aces_ap0_to_acescct(vload4(rgba_stream_index(texel), p_Input)),
                texel.gid);
}

__kernel void kernel_texture_to_buffer_acescct_ap0(texture2d_r source, __global float* p_Output) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    vstore4(acescct_to_aces_ap0(read_image(source, texel.gid)), rgba_stream_index(texel), p_Output);
}

// Rows of row_bytes bytes, four bytes a texel.
__kernel void kernel_rgba8b_to_texture(__global const uchar* p_Input, texture2d_w destination,
                                       uint row_bytes) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * row_bytes + (size_t)texel.gid.x * 4;
    write_image(destination, convert_float4(vload4(0, p_Input + i)) * (1.0f / 255.0f), texel.gid);
}

// Rounded and saturated, so that white stays 255 and out-of-range values do not wrap.
__kernel void kernel_texture_to_rgba8b(texture2d_r source, __global uchar* p_Output,
                                       uint row_bytes) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(source);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const size_t i = (size_t)texel.gid.y * row_bytes + (size_t)texel.gid.x * 4;
    vstore4(convert_uchar4_sat_rte(read_image(source, texel.gid) * 255.0f), 0, p_Output + i);
}

// A grey mask of the pixels around an exposure level: the luminance (or its inverse) through a
// smooth step from threshold - low to threshold + high. Alpha is 1.

// A band of no width is a hard step at its level, not a division by zero.
static inline float exposure_threshold_step(float lo, float hi, float l) {
    if (hi <= lo) {
        return l >= lo ? 1.0f : 0.0f;
    }
    return smoothstep(lo, hi, l);
}

__kernel void kernel_exposure_threshold_mask(texture2d_r source, texture2d_w destination,
                                             float threshold, float low, float high, uint inverse) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float l = lum(bicubic_sampled_color(source, texel.size, texel.gid).xyz);
    const float v = inverse != 0 ? clamp(1.0f - l, 0.0f, 1.0f) : clamp(l, 0.0f, 1.0f);
    const float grey = exposure_threshold_step(clamp(threshold - low, 0.0f, 1.0f),
                                               clamp(threshold + high, 0.0f, 1.0f), v);
    write_image(destination, (float4)(grey, grey, grey, 1.0f), texel.gid);
}

// A test chart: rows x cols patches of the Lab colours in color_map (three floats a patch, row 0
// at the bottom), on opaque black. The top pixel row lies beyond the grid and stays black.

__kernel void kernel_color_checker(texture2d_r inTexture, texture2d_w outTexture,
                                   __global const float* color_map, int rows, int cols) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    float4 colour = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    const float2 coords = convert_float2(texel.gid) / convert_float2(texel.size);
    const int i = (int)floor(coords.x * (float)cols);
    const int j = (int)floor((1.0f - coords.y) * (float)rows);
    const int n = j * cols + i;
    if (n >= 0 && n < rows * cols) {
        colour = (float4)(VEXlab2rgb(vload3(n, color_map)), 1.0f);
    }
    write_image(outTexture, colour, texel.gid);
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

// Copies a cube into a float buffer, red fastest, `channels` floats per cell: R, G, B and an
// alpha of 1, as many as the cell has room for (a cell never spills into its neighbour).
__kernel void kernel_copy_3DLut(texture3d_r lut, __global float* buffer, uint channels) {
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = (int3)(get_texture_width(lut), get_texture_height(lut), get_texture_depth(lut));
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int3 gid = texel.gid;
    const float4 c = read_image(lut, gid);
    const float values[4] = {c.x, c.y, c.z, 1.0f};
    const size_t s = (size_t)texel.size.x;
    const size_t first = ((size_t)gid.x + s * (size_t)gid.y + s * s * (size_t)gid.z) * channels;
    for (uint k = 0; k < min(channels, 4u); ++k) {
        buffer[first + k] = values[k];
    }
}
