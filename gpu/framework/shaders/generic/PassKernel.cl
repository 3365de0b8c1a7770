// Size-tolerant reads, the pass kernel and the view's 8-bit read-back. A kernel reads its source
// at the destination texel with sampled_color: the texel itself when the sizes agree, a filtered
// sample otherwise.
#include "gpu/framework/shaders/lib/resample.cl"

static inline MVNT_OVERLOAD float4 sampled_color(texture2d_r source, int2 size, int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_bilinear(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 bicubic_sampled_color(texture2d_r source, int2 size, int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_bicubic(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 smooth_bicubic_sampled_color(texture2d_r source, int2 size,
                                                                int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_smooth_bicubic(source, p.x, p.y);
}

static inline MVNT_OVERLOAD float4 box_average_sampled_color(texture2d_r source, int2 size,
                                                             int2 gid) {
    const int2 source_size = get_texture_dim(source);
    if (source_size.x == size.x && source_size.y == size.y) {
        return read_image(source, gid);
    }
    const float2 p = sampled_position(source_size, size, gid);
    return tex2D_box_average(source, p.x, p.y);
}

// Copies the source into the destination, resampled bilinearly when the sizes differ.
__kernel void kernel_morvanta_pass(texture2d_r source, texture2d_w destination) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    write_image(destination, sampled_color(source, texel.size, texel.gid), texel.gid);
}

// Sixteen floats as the host's 8-bit conversion makes them: x 255 rounded half to even and
// saturated. That conversion goes through a 32-bit integer, whose overflow value (NaN, products
// from 2^31 up) saturates to 0, not 255. The rounding is by hand: the sixteen-lane built-in
// conversions are several times slower on the CPU device.
static inline uchar16 view_bytes(float16 v) {
    const float16 scaled = v * 255.0f;
    const float16 clamped = fmin(fmax(scaled, 0.0f), 255.0f);
    const int16 whole = convert_int16(clamped);
    const float16 rest = clamped - convert_float16(whole);
    // Comparisons give -1 for true.
    const int16 up = (rest > 0.5f) | ((rest == 0.5f) & ((whole & 1) == 1));
    return convert_uchar16(select(whole - up, (int16)(0), !(scaled < 2147483648.0f)));
}

// The view's 8-bit form: blue, green and red bytes of each texel, rows of width texels without
// gaps; sixteen texels per work-item. Read back instead of the floats, it moves a quarter of the
// bytes.
__kernel void kernel_texture_to_bgr8(texture2d_r source, __global uchar* p_Output) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, source);
    __global uchar* out = p_Output + ((size_t)y * (size_t)size.x + (size_t)x0) * 3;
    __global const float4* texels = texture_rgba32f_texels(source, size);
    if (texels && x0 + 16 <= size.x) {
        __global const float* p = (__global const float*)(texels + (size_t)y * size.x + x0);
        // Four texels a vector; three-byte stores, as byte shuffles across vectors are slow.
        for (int k = 0; k < 4; ++k) {
            const uchar16 bytes = view_bytes(vload16(k, p));
            vstore3(bytes.s210, 4 * k, out);
            vstore3(bytes.s654, 4 * k + 1, out);
            vstore3(bytes.sa98, 4 * k + 2, out);
            vstore3(bytes.sedc, 4 * k + 3, out);
        }
        return;
    }
    for (int k = 0; k < 16 && x0 + k < size.x; ++k) {
        const uchar16 bytes = view_bytes((float16)(read_image(source, (int2)(x0 + k, y)),
                                                   (float4)(0.0f), (float4)(0.0f), (float4)(0.0f)));
        vstore3(bytes.s210, k, out);
    }
}
