// Placing a picture inside its frame: scale, rotation and shift about the frame centre, and the
// exact bilinear read that the frame compositing shares. Positions are texel centres, so an
// identity transform copies; what the moved picture leaves uncovered is opaque black.

// The normalised position of the centre of texel gid in an image of `size` texels.
static inline float2 texel_centre(int2 gid, int2 size) {
    return (convert_float2(gid) + 0.5f) / convert_float2(size);
}

// Texel index i of an axis of n texels under mirrored-repeat addressing.
static inline int mirrored_index(int i, int n) {
    if (i >= 0 && i < n) {
        return i;
    }
    const int period = 2 * n;
    int m = i % period;
    m = m < 0 ? m + period : m;
    return m < n ? m : period - 1 - m;
}

// floor() of finite positions far below 2^31, without the library call the built-in is on CPU
// devices.
static inline float2 texel_floor(float2 v) {
    const float2 t = convert_float2(convert_int2(v));
    return (float2)(t.x > v.x ? t.x - 1.0f : t.x, t.y > v.y ? t.y - 1.0f : t.y);
}

// A bilinear read at a normalised position, addressed like the normalised sampler (mirrored
// repeat) but weighted in full precision; a position within a thousandth of a texel of a centre
// returns that texel unchanged, so that rounding never blends in a neighbour.
static inline float4 read_bilinear(texture2d_r image, float2 position) {
    const int2 size = get_texture_dim(image);
    const float2 q = position * convert_float2(size) - 0.5f;
    float2 f = texel_floor(q);
    float2 t = q - f;
    const float snap = 1e-3f;
    if (t.x < snap || t.x > 1.0f - snap) {
        f.x = t.x < snap ? f.x : f.x + 1.0f;
        t.x = 0.0f;
    }
    if (t.y < snap || t.y > 1.0f - snap) {
        f.y = t.y < snap ? f.y : f.y + 1.0f;
        t.y = 0.0f;
    }
    const int2 i = convert_int2(f);
    const int x0 = mirrored_index(i.x, size.x);
    const int y0 = mirrored_index(i.y, size.y);
    const float4 top = read_image(image, (int2)(x0, y0));
    const float4 bottom =
        t.y > 0.0f ? read_image(image, (int2)(x0, mirrored_index(i.y + 1, size.y))) : top;
    float4 color = mix(top, bottom, t.y);
    if (t.x > 0.0f) {
        const int x1 = mirrored_index(i.x + 1, size.x);
        const float4 top1 = read_image(image, (int2)(x1, y0));
        const float4 bottom1 =
            t.y > 0.0f ? read_image(image, (int2)(x1, mirrored_index(i.y + 1, size.y))) : top1;
        color = mix(color, mix(top1, bottom1, t.y), t.x);
    }
    return color;
}

// read_bilinear at the centre of texel gid of a frame of `size` texels. Where the image is of
// that size the snap makes it that very texel, which is read without the filtering arithmetic.
static inline float4 read_texel_centre(texture2d_r image, int2 gid, int2 size) {
    const int2 own = get_texture_dim(image);
    if (own.x == size.x && own.y == size.y && gid.x >= 0 && gid.y >= 0 && gid.x < size.x &&
        gid.y < size.y) {
        return read_image(image, gid);
    }
    return read_bilinear(image, texel_centre(gid, size));
}

// A scale of zero or below shrinks the picture to (almost) nothing instead of dividing by zero.
static inline float transformation_scale(float scale) {
    return scale > 0.0f ? scale : 1e-5f;
}

__kernel void kernel_transformation(texture2d_r source, texture2d_w destination, float scale_x,
                                    float scale_y, float x, float y, float angle) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float sx = transformation_scale(scale_x);
    const float sy = transformation_scale(scale_y);
    const float2 size = convert_float2(texel.size);
    const float aspect = (size.x * sx) / (size.y * sy);
    // Placing a frame turns nothing: no trigonometry per texel then.
    const float c = angle == 0.0f ? 1.0f : cos(angle);
    const float s = angle == 0.0f ? 0.0f : sin(angle);

    float2 uv = texel_centre(texel.gid, texel.size) + (float2)(x, y) - 0.5f;
    uv.y /= aspect;
    uv = mat2x2_mul_vec2((float4)(c / sx, s / sx, -s / sy, c / sy), uv);
    uv.y *= aspect;
    const float2 position = uv + 0.5f;

    // Inside the frame exactly where floor(p) is: an integer bound needs no floor.
    const float2 p = position * size;
    float4 color = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (p.x >= 0.0f && p.y >= 0.0f && p.x < size.x && p.y < size.y) {
        color = read_bilinear(source, position);
    }
    write_image(destination, color, texel.gid);
}
