// Film grain: a gradient-noise grain texture generated at the canvas resolution, then scaled onto
// the picture, box-filtered and overlaid tone by tone, averaged with the picture.

// sin and cos of eight angles from one reduction, in plain products and sums (cheaper than the
// two built-ins, and every CPU variant rounds them alike): within an ulp of the exact values, so
// the turned points stay on their lattice cells but where a cell's edge is that near. Angles far
// out take the built-ins.
static inline void film_grain_sincos8(float8 x, float8* sine, float8* cosine) {
#pragma OPENCL FP_CONTRACT OFF
    if (!mvnt_all(fabs(x) < 8192.0f)) {
        *sine = sin(x);
        *cosine = cos(x);
        return;
    }
    const float8 n = rint(x * 0.636619772f);
    // pi / 2 in three parts; n times the first two is exact for |n| below 2^13.
    const float8 r =
        ((x - n * 1.5703125f) - n * 4.83751296997070312e-4f) - n * 7.54978995489188216e-8f;
    const float8 z = r * r;
    const float8 sr =
        ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const float8 cr =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
        0.5f * z + 1.0f;
    // The quarter turn n picks which of them, and its sign.
    const int8 q = convert_int8(n);
    const int8 swap = (q & 1) != 0;
    const float8 s = select(sr, cr, swap);
    const float8 c = select(cr, sr, swap);
    *sine = as_float8(as_int8(s) ^ ((q & 2) << 30));
    *cosine = as_float8(as_int8(c) ^ (((q + 1) & 2) << 30));
}

// coord_rot8 with film_grain_sincos8.
static inline void film_grain_rot8(float8 tx, float ty, float8 angle, float width, float height,
                                   float2 m, float8* out_x, float8* out_y) {
    float8 s;
    float8 c;
    film_grain_sincos8(angle, &s, &c);
    coord_rot8_by(tx, ty, s, c, width, height, m, out_x, out_y);
}

// Eight texels of a row per work-item (the host divides the width by eight).
__kernel void kernel_film_grain_generator(texture2d_r inTexture, texture2d_w outTexture,
                                          uint is_clustered, float cluster_size, float scale,
                                          uint colored, float color, float rotation, float timer) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 8, outTexture);
    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const float2 m = (float2)(width, height) / cluster_size / scale;
    const float u = 1.0f / 256.0f / cluster_size;
    // The angles hash the bits of the position, so it must be the correctly rounded quotient,
    // which the device's division of a run of texels does not always give.
    const float8 px =
        grain_divide8(convert_float8((int8)(x0) + (int8)(0, 1, 2, 3, 4, 5, 6, 7)), width);
    const float py = grain_divide8((float8)((float)y), height).s0;
    float px_lane[8];
    vstore8(px, 0, px_lane);

    const float3 fixed_angles = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
    float luma_lane[8];
    float ax[8];
    float ay[8];
    float az[8];
    for (int i = 0; i < 8; ++i) {
        // Lanes past the edge are computed on the last texel and not written.
        const int2 gid = (int2)(min(x0 + i, size.x - 1), y);
        const float4 c = sampled_color(inTexture, size, gid);
        luma_lane[i] = dot(c.xyz, kVEX_Y_YUV_factor);
        float3 angles = fixed_angles;
        if (is_clustered != 0) {
            angles = snoise(timer, (float4)(px_lane[i], timer, py, timer)).xyz * rotation;
        }
        ax[i] = angles.x;
        ay[i] = angles.y;
        az[i] = angles.z;
    }
    const float8 luma = vload8(0, luma_lane);

    float8 rx;
    float8 ry;
    film_grain_rot8(px, py, vload8(0, ax), width, height, m, &rx, &ry);
    const float8 g1 = pnoise3D_8(rx, ry, 0.0f, timer, u);
    const float8 g2 = pnoise3D_8(rx, ry, 1.0f, timer / 2.0f, u);
    const float8 grain = g1 + (g2 - g1) * luma;
    float8 green = grain;
    float8 blue = grain;
    if (colored != 0) {
        film_grain_rot8(px, py, vload8(0, ay), width, height, m, &rx, &ry);
        green = grain + (pnoise3D_8(rx, ry, 1.0f, timer, u) - grain) * color;
        film_grain_rot8(px, py, vload8(0, az), width, height, m, &rx, &ry);
        blue = grain + (pnoise3D_8(rx, ry, 2.0f, timer, u) - grain) * color;
    }
    float r_lane[8];
    float g_lane[8];
    float b_lane[8];
    vstore8(grain, 0, r_lane);
    vstore8(green, 0, g_lane);
    vstore8(blue, 0, b_lane);
    const int lanes = min(8, size.x - x0);
    for (int i = 0; i < lanes; ++i) {
        const float3 rgb = (float3)(r_lane[i], g_lane[i], b_lane[i]);
        write_image(outTexture, (float4)(rgb + 0.5f, 1.0f), (int2)(x0 + i, y));
    }
}

// The grained colour rgb of the input texel c averaged with it.
static inline float4 film_grain_average(float4 c, float3 rgb) {
    return blend(c, (float4)(rgb, 1.0f), MVNT_Normal, (float4)(1.0f, 1.0f, 1.0f, 0.5f));
}

// The grained texel `result` of the input texel c inside the perforations (the mask's texel
// there) left as c was.
static inline float4 film_grain_masked(float4 c, float4 result, float3 mask) {
    const float weight = dot(mask, kVEX_Y_YUV_factor);
    return (float4)(c.xyz + (result.xyz - c.xyz) * mask, c.w + (result.w - c.w) * weight);
}

// The grained colour rgb of the input texel c at gid averaged with it, outside the perforations.
static inline float4 film_grain_blend(float4 c, float3 rgb, Texel2d texel,
                                      texture2d_r overscan_mask) {
    const float4 result = film_grain_average(c, rgb);
    // A 1 x 1 mask is the placeholder of a chain without a gate.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        return film_grain_masked(c, result,
                                 sampled_color(overscan_mask, texel.size, texel.gid).xyz);
    }
    return result;
}

// The grain g (3 x 3 mean) overlaid on the input texel c at gid, as the resampler gives it.
static inline float4 film_grain_overlay(float4 c, float3 g, Texel2d texel, float amount,
                                        float shadows, float midtones, float highlights,
                                        texture2d_r overscan_mask) {
    return film_grain_blend(c, grain_tone_overlay(c.xyz, g, amount, shadows, midtones, highlights),
                            texel, overscan_mask);
}

__kernel void kernel_film_grain_resampler(texture2d_r inTexture, texture2d_w outTexture,
                                          texture2d_r grainTexture, float scale, float amount,
                                          float shadows, float midtones, float highlights,
                                          texture2d_r overscan_mask) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(outTexture));
    const float4 c = read_image(inTexture, texel.gid);
    const float2 last = fmax((float2)((float)(texel.size.x - 1), (float)(texel.size.y - 1)), 1.0f);
    const float2 q = (float2)((float)texel.gid.x, (float)texel.gid.y) / last;
    const int2 grain_size = get_texture_dim(grainTexture);
    const float2 s = (float2)((float)grain_size.x, (float)grain_size.y) / scale;
    const int2 n = convert_int2(q * s);

    float3 g = (float3)(0.0f);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            g += read_image(grainTexture, n + (int2)(dx, dy)).xyz;
        }
    }
    g /= 9.0f;
    write_image(
        outTexture,
        film_grain_overlay(c, g, texel, amount, shadows, midtones, highlights, overscan_mask),
        texel.gid);
}

// snoise(t, (px, t, py, t)).x for eight points of a row, lane for lane: its hashes of the two
// timer components cancel, and its three components are one value.
static inline float8 film_grain_cluster_angle8(float8 px, float py, float t) {
#pragma OPENCL FP_CONTRACT OFF
    const uint8 py_hash = (uint8)(hash(as_uint(py)));
    const float8 r = as_float8((hash8(as_uint8(px) ^ py_hash) & ieeeMantissa) | ieeeOne) - 1.0f;
    const float8 k = (t - r) * t;
    const float8 wx = r + k * px;
    const float8 wz = r + k * py;
    const uint8 w_hash = hash8(as_uint8(wz));
    const float8 s = as_float8((hash8(as_uint8(wx) ^ w_hash) & ieeeMantissa) | ieeeOne) - 1.0f;
    const float8 half_s = 0.5f * s;
    return floor((half_s - floor(half_s)) * 7.0f) * s - 1.0f;
}

// pnoise3D_8 on a whole-numbered layer z, where the fade gives the layer above no weight: only
// the four corners of z itself are hashed, for the same values. Its z component is 0 times the
// gradient: left out.
static inline float8 film_grain_layer8(float8 px, float8 py, float z, float timer, float u) {
#pragma OPENCL FP_CONTRACT OFF
    const float8 pix = u * floor(px) + u * 0.5f;
    const float8 piy = u * floor(py) + u * 0.5f;
    const uint8 piz = (uint8)(as_uint(u * floor(z) + u * 0.5f));
    const float8 fx = px - floor(px);
    const float8 fy = py - floor(py);
    const uint8 t = (uint8)(as_uint(timer));
    float8 n[2][2];
    for (int cy = 0; cy < 2; ++cy) {
        const uint8 row = grain_mix32_8(as_uint8(piy + u * (float)cy) ^ t);
        for (int cx = 0; cx < 2; ++cx) {
            const uint8 h = grain_mix32_8(as_uint8(pix + u * (float)cx) ^ row);
            const uint8 g = grain_mix32_8(h ^ piz);
            n[cx][cy] = grain_gradient128_8(g, 22) * (fx - (float)cx) +
                        grain_gradient128_8(g, 12) * (fy - (float)cy);
        }
    }
    const float8 ux = fade8(fx);
    const float8 uy = fade8(fy);
    return mix(mix(n[0][0], n[1][0], ux), mix(n[0][1], n[1][1], ux), uy) * (1.0f / 128.0f);
}

// film_grain_layer8 on layers 0, 1 and 2 of one timer at the same points: the hashes of a
// corner's column and row are theirs alike, only the layer's own hash is taken three times.
static inline void film_grain_layers8(float8 px, float8 py, float timer, float u, float8* z0,
                                      float8* z1, float8* z2) {
#pragma OPENCL FP_CONTRACT OFF
    const float8 pix = u * floor(px) + u * 0.5f;
    const float8 piy = u * floor(py) + u * 0.5f;
    const float8 fx = px - floor(px);
    const float8 fy = py - floor(py);
    const uint8 t = (uint8)(as_uint(timer));
    uint8 piz[3];
    for (int k = 0; k < 3; ++k) {
        piz[k] = (uint8)(as_uint(u * floor((float)k) + u * 0.5f));
    }
    float8 n[3][2][2];
    for (int cy = 0; cy < 2; ++cy) {
        const uint8 row = grain_mix32_8(as_uint8(piy + u * (float)cy) ^ t);
        for (int cx = 0; cx < 2; ++cx) {
            const uint8 h = grain_mix32_8(as_uint8(pix + u * (float)cx) ^ row);
            for (int k = 0; k < 3; ++k) {
                const uint8 g = grain_mix32_8(h ^ piz[k]);
                n[k][cx][cy] = grain_gradient128_8(g, 22) * (fx - (float)cx) +
                               grain_gradient128_8(g, 12) * (fy - (float)cy);
            }
        }
    }
    const float8 ux = fade8(fx);
    const float8 uy = fade8(fy);
    float8 v[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = mix(mix(n[k][0][0], n[k][1][0], ux), mix(n[k][0][1], n[k][1][1], ux), uy) *
               (1.0f / 128.0f);
    }
    *z0 = v[0];
    *z1 = v[1];
    *z2 = v[2];
}

// The generator's options and timer.
typedef struct {
    uint is_clustered;
    float cluster_size;
    float scale;
    uint colored;
    float rotation;
    float timer;
    int grain_width;
    int grain_height;
} FilmGrainNoise;

// The generator at eight grain columns `col` of the grain row `row`: both noise layers and the
// two colour layers of each texel, in the generator's arithmetic.
static inline void film_grain_field8(const FilmGrainNoise* o, int8 col, int row, float8* g1,
                                     float8* g2, float8* green, float8* blue) {
    const float width = (float)o->grain_width * o->scale;
    const float height = (float)o->grain_height * o->scale;
    const float2 m = (float2)(width, height) / o->cluster_size / o->scale;
    const float u = 1.0f / 256.0f / o->cluster_size;
    const float timer = o->timer;
    const float8 px = grain_divide8(convert_float8(col), width);
    const float py = grain_divide8((float8)((float)row), height).s0;
    const float3 fixed_angles = (float3)(1.425f, 3.892f, 5.835f) * o->rotation * o->scale;
    const bool clustered = o->is_clustered != 0;
    const float8 angle = clustered ? film_grain_cluster_angle8(px, py, timer) * o->rotation
                                   : (float8)(fixed_angles.x);
    float8 rx;
    float8 ry;
    film_grain_rot8(px, py, angle, width, height, m, &rx, &ry);
    *g2 = film_grain_layer8(rx, ry, 1.0f, timer / 2.0f, u);
    *green = (float8)(0.0f);
    *blue = (float8)(0.0f);
    if (o->colored != 0 && clustered) {
        // The three layers turn by one angle: the turned points are those of g1.
        film_grain_layers8(rx, ry, timer, u, g1, green, blue);
    } else {
        *g1 = film_grain_layer8(rx, ry, 0.0f, timer, u);
    }
    if (o->colored != 0 && !clustered) {
        film_grain_rot8(px, py, (float8)(fixed_angles.y), width, height, m, &rx, &ry);
        *green = film_grain_layer8(rx, ry, 1.0f, timer, u);
        film_grain_rot8(px, py, (float8)(fixed_angles.z), width, height, m, &rx, &ry);
        *blue = film_grain_layer8(rx, ry, 2.0f, timer, u);
    }
}

// The generator in parts, over only the texels of a grain_width x grain_height grain texture
// that a render reads: the columns `cols` by the rows `rows`. The field does not depend on the
// picture and is kept between renders.
__kernel void kernel_film_grain_field(texture2d_w outTexture, __global const int* cols,
                                      __global const int* rows, uint is_clustered,
                                      float cluster_size, float scale, uint colored, float rotation,
                                      float timer, int grain_width, int grain_height) {
    MVNT_ROW_RUN_OR_RETURN(field, i0, j, 8, outTexture);
    const FilmGrainNoise noise = {is_clustered, cluster_size, scale,       colored,
                                  rotation,     timer,        grain_width, grain_height};
    int col_lane[8];
    for (int i = 0; i < 8; ++i) {
        col_lane[i] = cols[min(i0 + i, field.x - 1)];
    }
    float8 g1;
    float8 g2;
    float8 green;
    float8 blue;
    film_grain_field8(&noise, vload8(0, col_lane), rows[j], &g1, &g2, &green, &blue);
    // Four texels a store, one conversion to half floats for the four; past the edge the stores
    // drop them.
    const float16 lo = (float16)(g1.s0, g2.s0, green.s0, blue.s0, g1.s1, g2.s1, green.s1, blue.s1,
                                 g1.s2, g2.s2, green.s2, blue.s2, g1.s3, g2.s3, green.s3, blue.s3);
    const float16 hi = (float16)(g1.s4, g2.s4, green.s4, blue.s4, g1.s5, g2.s5, green.s5, blue.s5,
                                 g1.s6, g2.s6, green.s6, blue.s6, g1.s7, g2.s7, green.s7, blue.s7);
    write_image4(outTexture, lo, (int2)(i0, j));
    write_image4(outTexture, hi, (int2)(i0 + 4, j));
}

// The field texel f mixed by the picture's luminance there.
static inline float3 film_grain_field_mix(float4 f, float luma, uint colored, float color) {
    const float grain = f.x + (f.y - f.x) * luma;
    float3 rgb = (float3)(grain);
    if (colored != 0) {
        rgb.y = grain + (f.z - grain) * color;
        rgb.z = grain + (f.w - grain) * color;
    }
    return rgb + 0.5f;
}

// The field's texel `at` mixed by the picture's luminance there.
static inline float3 film_grain_field_texel(texture2d_r fieldTexture, int2 at, float luma,
                                            uint colored, float color) {
    return film_grain_field_mix(read_image(fieldTexture, at), luma, colored, color);
}

// The picture's colour at the grain texel `texel`. The picture's texel i stands at the whole
// frame's texel offset + i * step (last: the frame's last texel); a whole frame is read as the
// generator reads it.
static inline float4 film_grain_picture_sample(texture2d_r inTexture, int2 texel, int2 grain_size,
                                               float2 offset, float2 step, float2 last,
                                               uint whole_frame) {
    if (whole_frame != 0) {
        return sampled_color(inTexture, grain_size, texel);
    }
    // Where sampled_color would read the whole frame, in the picture's texels.
    Texel2d t;
    t.gid = texel;
    t.size = grain_size;
    const float2 p = (get_texel_coords(t) * last - offset) / step;
    return tex2D_bilinear(inTexture, p.x, p.y);
}

// The grain texel `texel` of the field's texel `at`: its layers mixed by the picture's luminance
// at the grain texel.
static inline float3 film_grain_mixed(texture2d_r inTexture, texture2d_r fieldTexture, int2 at,
                                      int2 texel, uint colored, float color, int2 grain_size,
                                      float2 offset, float2 step, float2 last, uint whole_frame) {
    const float4 c =
        film_grain_picture_sample(inTexture, texel, grain_size, offset, step, last, whole_frame);
    return film_grain_field_texel(fieldTexture, at, dot(c.xyz, kVEX_Y_YUV_factor), colored, color);
}

// The grain texels of the field's texels, for a resampler that reads each many times.
__kernel void kernel_film_grain_mix(texture2d_r inTexture, texture2d_w outTexture,
                                    texture2d_r fieldTexture, __global const int* cols,
                                    __global const int* rows, uint colored, float color,
                                    int grain_width, int grain_height, float2 offset, float2 step,
                                    float2 last, uint whole_frame) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(fieldTexture));
    const float3 rgb = film_grain_mixed(
        inTexture, fieldTexture, texel.gid, (int2)(cols[texel.gid.x], rows[texel.gid.y]), colored,
        color, (int2)(grain_width, grain_height), offset, step, last, whole_frame);
    write_image(outTexture, (float4)(rgb, 1.0f), texel.gid);
}

// The grain texel at the centre of the 3 x 3 box of the destination texel gid.
static inline int2 film_grain_box_centre(int2 gid, float2 offset, float2 step, float2 last,
                                         int grain_width, int grain_height, float scale) {
    const float2 x = offset + (float2)((float)gid.x, (float)gid.y) * step;
    const float2 s = (float2)((float)grain_width, (float)grain_height) / scale;
    return convert_int2(x / last * s);
}

// The resampler over the texels of the mix: a destination texel at gid stands where the frame's
// texel offset + gid * step is, so that a viewport or a tile shows the grain the whole frame has
// there; column_of and row_of give a grain texel's place in the mix.
__kernel void kernel_film_grain_resampler_indexed(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r grainTexture,
    __global const int* column_of, __global const int* row_of, float scale, float amount,
    float shadows, float midtones, float highlights, texture2d_r overscan_mask, int grain_width,
    int grain_height, float2 offset, float2 step, float2 last) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(outTexture));
    const float4 c = read_image(inTexture, texel.gid);
    const int2 n =
        film_grain_box_centre(texel.gid, offset, step, last, grain_width, grain_height, scale);

    float3 g = (float3)(0.0f);
    for (int dy = -1; dy <= 1; ++dy) {
        const int row = row_of[clamp(n.y + dy, 0, grain_height - 1)];
        for (int dx = -1; dx <= 1; ++dx) {
            const int column = column_of[clamp(n.x + dx, 0, grain_width - 1)];
            g += read_image(grainTexture, (int2)(column, row)).xyz;
        }
    }
    g /= 9.0f;
    write_image(
        outTexture,
        film_grain_overlay(c, g, texel, amount, shadows, midtones, highlights, overscan_mask),
        texel.gid);
}

// Where grain texel g of a `grain`-texel axis falls in the picture's texels, as film_grain_mixed
// samples it; `extent` is the picture's.
static inline float film_grain_picture_axis(int g, int grain, float offset, float step, float last,
                                            int extent, uint whole_frame) {
    const float coord = texel_axis_coord(g, grain);
    return whole_frame != 0 ? coord * (float)(extent - 1) : (coord * last - offset) / step;
}

// The picture texels a run's boxes sample: columns of a row, rows of a run.
#define FILM_GRAIN_SPAN_X 16
#define FILM_GRAIN_SPAN_Y 4

// Where the boxes of a run of eight destination texels read: their three grain rows gy (the
// field's rows `row`, where film_grain_box_rows fills them) at picture rows py, and each box's
// three grain columns gx at picture columns px, both moved by tex2D_bilinear's tenth of a texel
// towards the origin. Lanes past the edge take the last texel.
typedef struct {
    int gy[3];
    int row[3];
    float py[3];
    int gx[3 * MVNT_RUN];
    float px[3 * MVNT_RUN];
} FilmGrainBoxes;

static inline void film_grain_boxes(FilmGrainBoxes* b, int2 start, int width, int2 grain_size,
                                    float2 offset, float2 step, float2 last, float scale,
                                    int2 picture_size, uint whole_frame) {
    const int ny =
        film_grain_box_centre(start, offset, step, last, grain_size.x, grain_size.y, scale).y;
    for (int j = 0; j < 3; ++j) {
        b->gy[j] = clamp(ny + j - 1, 0, grain_size.y - 1);
        b->py[j] = film_grain_picture_axis(b->gy[j], grain_size.y, offset.y, step.y, last.y,
                                           picture_size.y, whole_frame) -
                   0.1f;
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int nx = film_grain_box_centre((int2)(min(start.x + i, width - 1), start.y), offset,
                                             step, last, grain_size.x, grain_size.y, scale)
                           .x;
        for (int d = 0; d < 3; ++d) {
            const int k = 3 * i + d;
            b->gx[k] = clamp(nx + d - 1, 0, grain_size.x - 1);
            b->px[k] = film_grain_picture_axis(b->gx[k], grain_size.x, offset.x, step.x, last.x,
                                               picture_size.x, whole_frame) -
                       0.1f;
        }
    }
}

static inline void film_grain_box_rows(FilmGrainBoxes* b, __global const int* row_of) {
    for (int j = 0; j < 3; ++j) {
        b->row[j] = row_of[b->gy[j]];
    }
}

// The sums of the nine texels of each box of a run, each mixed by the picture's luminance where
// it is read, in planes (red, green, blue). The boxes share three grain rows and sample a few
// picture texels, so the picture's luminance is read once per texel of that neighbourhood and
// the nine bilinear samples of a box are weighted from it.
static inline void film_grain_mixed_sums(const FilmGrainBoxes* b, texture2d_r fieldTexture,
                                         __global const int* column_of, texture2d_r picture,
                                         uint colored, float color, int2 grain_size, float2 offset,
                                         float2 step, float2 last, uint whole_frame,
                                         float sums[3][MVNT_RUN]) {
    const int2 picture_size = get_texture_dim(picture);
    float3 g[MVNT_RUN];
    const float u0 = floor(b->px[0]);
    const float v0 = floor(b->py[0]);
    // A whole frame of the grain texture's size reads its texels unfiltered; positions past the
    // neighbourhood (a sparse grain) sample one by one.
    const bool exact =
        whole_frame != 0 && picture_size.x == grain_size.x && picture_size.y == grain_size.y;
    if (!exact && isfinite(u0) && isfinite(v0) && isfinite(b->px[23]) && isfinite(b->py[2]) &&
        floor(b->px[23]) >= u0 && floor(b->px[23]) - u0 < (float)(FILM_GRAIN_SPAN_X - 1) &&
        floor(b->py[2]) >= v0 && floor(b->py[2]) - v0 < (float)(FILM_GRAIN_SPAN_Y - 1)) {
        const int2 origin = (int2)((int)u0, (int)v0);
        float luma[FILM_GRAIN_SPAN_Y][FILM_GRAIN_SPAN_X];
        const int rows = (int)(floor(b->py[2]) - v0) + 2;
        for (int r = 0; r < rows; ++r) {
            float4 texels[FILM_GRAIN_SPAN_X];
            read_image16(picture, origin + (int2)(0, r), texels);
            for (int c = 0; c < FILM_GRAIN_SPAN_X; ++c) {
                luma[r][c] = dot(texels[c].xyz, kVEX_Y_YUV_factor);
            }
        }
        // Each grain row's vertical blend of every column, then each box texel's horizontal one.
        float blended[3][FILM_GRAIN_SPAN_X];
        for (int j = 0; j < 3; ++j) {
            const float v = floor(b->py[j]);
            // Held inside what was read should the device's rounding put a row out of order.
            const int r = clamp((int)(v - v0), 0, rows - 2);
            for (int c = 0; c < FILM_GRAIN_SPAN_X; ++c) {
                blended[j][c] = mix(luma[r][c], luma[r + 1][c], b->py[j] - v);
            }
        }
        for (int i = 0; i < MVNT_RUN; ++i) {
            float3 sum = (float3)(0.0f);
            for (int j = 0; j < 3; ++j) {
                for (int d = 0; d < 3; ++d) {
                    const int k = 3 * i + d;
                    const float u = floor(b->px[k]);
                    const int c = clamp((int)(u - u0), 0, FILM_GRAIN_SPAN_X - 2);
                    const float l = mix(blended[j][c], blended[j][c + 1], b->px[k] - u);
                    sum += film_grain_field_texel(
                        fieldTexture, (int2)(column_of[b->gx[k]], b->row[j]), l, colored, color);
                }
            }
            g[i] = sum;
        }
    } else {
        for (int i = 0; i < MVNT_RUN; ++i) {
            float3 sum = (float3)(0.0f);
            for (int j = 0; j < 3; ++j) {
                for (int d = 0; d < 3; ++d) {
                    const int k = 3 * i + d;
                    sum += film_grain_mixed(picture, fieldTexture,
                                            (int2)(column_of[b->gx[k]], b->row[j]),
                                            (int2)(b->gx[k], b->gy[j]), colored, color, grain_size,
                                            offset, step, last, whole_frame);
                }
            }
            g[i] = sum;
        }
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        sums[0][i] = g[i].x;
        sums[1][i] = g[i].y;
        sums[2][i] = g[i].z;
    }
}

// The grain of a run of eight destination texels from `start`, given the sums of their 3 x 3
// boxes in planes, overlaid on the input texels tone by tone (in planes, where the lifts and
// weights go sixteen lanes wide) and averaged with them outside the perforations.
static inline void film_grain_overlay_run(texture2d_r inTexture, texture2d_w outTexture, int2 start,
                                          float8 sum_r, float8 sum_g, float8 sum_b, float amount,
                                          float shadows, float midtones, float highlights,
                                          texture2d_r overscan_mask) {
    const int2 size = get_texture_dim(outTexture);
    float4 c[MVNT_RUN];
    sampled_run(inTexture, size, start.x, start.y, c);
    float planes[3][MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        planes[0][i] = c[i].x;
        planes[1][i] = c[i].y;
        planes[2][i] = c[i].z;
    }
    float8 r = vload8(0, planes[0]);
    float8 g = vload8(0, planes[1]);
    float8 b = vload8(0, planes[2]);
    grain_tone_overlay8(&r, &g, &b, sum_r / 9.0f, sum_g / 9.0f, sum_b / 9.0f, amount, shadows,
                        midtones, highlights);
    vstore8(r, 0, planes[0]);
    vstore8(g, 0, planes[1]);
    vstore8(b, 0, planes[2]);
    float4 mask[MVNT_RUN];
    const bool masked = overscan_run(overscan_mask, size, start.x, start.y, mask);
    float4 out[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        out[i] = film_grain_average(c[i], (float3)(planes[0][i], planes[1][i], planes[2][i]));
        if (masked) {
            out[i] = film_grain_masked(c[i], out[i], mask[i].xyz);
        }
    }
    write_run(outTexture, size, start.x, start.y, out);
}

// The box sums of the run from `start` (of a destination `width` texels wide), each box texel
// mixed where it is read.
static inline void film_grain_mixed_run(int2 start, int width, texture2d_r fieldTexture,
                                        __global const int* column_of, __global const int* row_of,
                                        float scale, int2 grain_size, float2 offset, float2 step,
                                        float2 last, texture2d_r picture, uint colored, float color,
                                        uint whole_frame, float sums[3][MVNT_RUN]) {
    FilmGrainBoxes boxes;
    film_grain_boxes(&boxes, start, width, grain_size, offset, step, last, scale,
                     get_texture_dim(picture), whole_frame);
    film_grain_box_rows(&boxes, row_of);
    film_grain_mixed_sums(&boxes, fieldTexture, column_of, picture, colored, color, grain_size,
                          offset, step, last, whole_frame, sums);
}

// The mix and the resampler in one pass, for a destination that reads most grain texels at most
// once (a reduced view): each of its 3 x 3 box is mixed where it is read, without a grain texture.
// Eight texels of a row per work-item (the host divides the width by eight).
__kernel void kernel_film_grain_resampler_mixed(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r fieldTexture,
    __global const int* column_of, __global const int* row_of, float scale, float amount,
    float shadows, float midtones, float highlights, texture2d_r overscan_mask, int grain_width,
    int grain_height, float2 offset, float2 step, float2 last, texture2d_r picture, uint colored,
    float color, uint whole_frame) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, outTexture);
    float sums[3][MVNT_RUN];
    film_grain_mixed_run(start, size.x, fieldTexture, column_of, row_of, scale,
                         (int2)(grain_width, grain_height), offset, step, last, picture, colored,
                         color, whole_frame, sums);
    film_grain_overlay_run(inTexture, outTexture, start, vload8(0, sums[0]), vload8(0, sums[1]),
                           vload8(0, sums[2]), amount, shadows, midtones, highlights,
                           overscan_mask);
}

// Sixteen texels of a row from gid on as read_image16 reads them, a half-float texture's without
// a test of the format per texel.
static inline void film_grain_row16(texture2d_r t, int2 gid, float4* texels) {
    if (get_texture_format(t) == MVNT_TEXTURE_RGBA16F) {
        for (int k = 0; k < 16; ++k) {
            texels[k] = read_image_as(t, gid + (int2)(k, 0), MVNT_TEXTURE_RGBA16F);
        }
    } else {
        read_image16(t, gid, texels);
    }
}

// kernel_film_grain_resampler_indexed for a run of eight texels of a row per work-item: their
// boxes share three grain rows, and where the mix holds the grain columns of the run's boxes side
// by side (`cols` names the grain column of each of its columns) each row's texels are read at
// once; elsewhere each box texel through the tables.
__kernel void kernel_film_grain_resampler_runs(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r grainTexture,
    __global const int* column_of, __global const int* row_of, float scale, float amount,
    float shadows, float midtones, float highlights, texture2d_r overscan_mask, int grain_width,
    int grain_height, float2 offset, float2 step, float2 last, __global const int* cols) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, outTexture);
    const int ny =
        film_grain_box_centre(start, offset, step, last, grain_width, grain_height, scale).y;
    int row[3];
    for (int j = 0; j < 3; ++j) {
        row[j] = row_of[clamp(ny + j - 1, 0, grain_height - 1)];
    }
    // Each box's left column, unclamped.
    int left[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        left[i] = film_grain_box_centre((int2)(min(start.x + i, size.x - 1), start.y), offset, step,
                                        last, grain_width, grain_height, scale)
                      .x -
                  1;
    }
    const int lo = clamp(left[0], 0, grain_width - 1);
    const int hi = clamp(left[MVNT_RUN - 1] + 2, 0, grain_width - 1);
    const int base = column_of[lo];
    float sums[3][MVNT_RUN];
    if (hi >= lo && hi - lo < 16 && column_of[hi] - base == hi - lo && cols[base] == lo) {
        // Each column's three rows summed once, then each box's three columns: the sum in
        // another order than the texel by texel form, within its rounding.
        float4 columns[16];
        film_grain_row16(grainTexture, (int2)(base, row[0]), columns);
        for (int j = 1; j < 3; ++j) {
            float4 texels[16];
            film_grain_row16(grainTexture, (int2)(base, row[j]), texels);
            for (int c = 0; c < 16; ++c) {
                columns[c] += texels[c];
            }
        }
        for (int i = 0; i < MVNT_RUN; ++i) {
            const float4 g = columns[clamp(left[i], lo, hi) - lo] +
                             columns[clamp(left[i] + 1, lo, hi) - lo] +
                             columns[clamp(left[i] + 2, lo, hi) - lo];
            sums[0][i] = g.x;
            sums[1][i] = g.y;
            sums[2][i] = g.z;
        }
    } else {
        for (int i = 0; i < MVNT_RUN; ++i) {
            float3 g = (float3)(0.0f);
            for (int j = 0; j < 3; ++j) {
                for (int d = 0; d < 3; ++d) {
                    const int column = column_of[clamp(left[i] + d, 0, grain_width - 1)];
                    g += read_image(grainTexture, (int2)(column, row[j])).xyz;
                }
            }
            sums[0][i] = g.x;
            sums[1][i] = g.y;
            sums[2][i] = g.z;
        }
    }
    film_grain_overlay_run(inTexture, outTexture, start, vload8(0, sums[0]), vload8(0, sums[1]),
                           vload8(0, sums[2]), amount, shadows, midtones, highlights,
                           overscan_mask);
}

// kernel_film_grain_mix for a run of eight field texels of a row per work-item. Where they are
// side by side in a whole frame, the picture is sampled as resampled_run samples a run.
__kernel void kernel_film_grain_mix_runs(texture2d_r inTexture, texture2d_w outTexture,
                                         texture2d_r fieldTexture, __global const int* cols,
                                         __global const int* rows, uint colored, float color,
                                         int grain_width, int grain_height, float2 offset,
                                         float2 step, float2 last, uint whole_frame) {
    MVNT_ROW_RUN_OR_RETURN(field, i0, j, MVNT_RUN, fieldTexture);
    const int2 grain_size = (int2)(grain_width, grain_height);
    const int lanes = min(MVNT_RUN, field.x - i0);
    float4 c[MVNT_RUN];
    if (whole_frame != 0 && cols[i0 + lanes - 1] - cols[i0] == lanes - 1) {
        resampled_run(inTexture, grain_size, cols[i0], rows[j], c);
    } else {
        for (int i = 0; i < MVNT_RUN; ++i) {
            c[i] = film_grain_picture_sample(inTexture,
                                             (int2)(cols[min(i0 + i, field.x - 1)], rows[j]),
                                             grain_size, offset, step, last, whole_frame);
        }
    }
    float4 mixed[MVNT_RUN];
    const bool half_field = get_texture_format(fieldTexture) == MVNT_TEXTURE_RGBA16F;
    for (int i = 0; i < MVNT_RUN; ++i) {
        const int2 at = (int2)(min(i0 + i, field.x - 1), j);
        const float4 f = half_field ? read_image_as(fieldTexture, at, MVNT_TEXTURE_RGBA16F)
                                    : read_image(fieldTexture, at);
        const float luma = dot(c[i].xyz, kVEX_Y_YUV_factor);
        mixed[i] = (float4)(film_grain_field_mix(f, luma, colored, color), 1.0f);
    }
    if (lanes == MVNT_RUN) {
        write_image4(outTexture, (float16)(mixed[0], mixed[1], mixed[2], mixed[3]), (int2)(i0, j));
        write_image4(outTexture, (float16)(mixed[4], mixed[5], mixed[6], mixed[7]),
                     (int2)(i0 + 4, j));
    } else {
        for (int i = 0; i < lanes; ++i) {
            write_image(outTexture, mixed[i], (int2)(i0 + i, j));
        }
    }
}

// The kept box weights of a run of sixteen destination texels, in words of four bytes: the run's
// first picture column and row, then (a byte per texel) each box's first picture column from the
// run's, then planes of sixteen floats, one lane per texel; read in that order. A box's grain sums
// are linear in the picture's luminance over the 3 x 3 picture texels from its column and the run's
// row that its bilinear samples read: the sums of the field's noise layers and colour layers do not
// depend on the picture, and each picture texel's luminance weighs the difference of the two noise
// layers by its bilinear weights.
#define FILM_GRAIN_WEIGHED_RUN 16
#define FILM_GRAIN_ORIGIN 0
#define FILM_GRAIN_TOP 1
// Where each box starts at its texel's column from the run's plus this shift or one more (boxes
// that step with their texels), else FILM_GRAIN_UNPLACED.
#define FILM_GRAIN_SHIFT 2
#define FILM_GRAIN_FROM 4
// Where the planes start: four words on, so that they stay 16-byte aligned.
#define FILM_GRAIN_PLANES (FILM_GRAIN_FROM + FILM_GRAIN_WEIGHED_RUN / 4)
#define FILM_GRAIN_WEIGHTS 0
#define FILM_GRAIN_FIRST_LAYER 9
#define FILM_GRAIN_GREEN_LAYER 10
#define FILM_GRAIN_BLUE_LAYER 11
#define FILM_GRAIN_RUN_WORDS (FILM_GRAIN_PLANES + 12 * FILM_GRAIN_WEIGHED_RUN)
// The row of a run whose boxes sample more than the neighbourhood: each box texel is mixed as it
// is read.
#define FILM_GRAIN_UNPLACED INT_MIN
// The picture columns a run's boxes read.
#define FILM_GRAIN_WEIGHED_SPAN 20

static inline bool film_grain_placed(float v) {
    return fabs(v) < 1e6f;
}

// Rows of a work-item of kernel_film_grain_resampler_weighted: the boxes of a row read three
// picture rows, and those of the next row mostly two of the same.
#define FILM_GRAIN_WEIGHED_ROWS 4

// Where the kept weights of the run from `start` of a destination `width` texels wide start.
// The runs of one work-item's rows follow each other, so that it reads one stream of them.
static inline size_t film_grain_run_weights(int2 start, int width) {
    const size_t runs = (size_t)((width + FILM_GRAIN_WEIGHED_RUN - 1) / FILM_GRAIN_WEIGHED_RUN);
    const size_t band = (size_t)(start.y / FILM_GRAIN_WEIGHED_ROWS);
    const size_t column = (size_t)(start.x / FILM_GRAIN_WEIGHED_RUN);
    return ((band * runs + column) * FILM_GRAIN_WEIGHED_ROWS +
            (size_t)(start.y % FILM_GRAIN_WEIGHED_ROWS)) *
           FILM_GRAIN_RUN_WORDS;
}

// v rounded to half floats and back, as the kept field holds it.
static inline float8 film_grain_halved8(float8 v) {
    // Half floats may only be pointed at: the bits go through shorts.
    ushort h[8];
    vstore_half8_rte(v, 0, (half*)h);
    return vload_half8(0, (const half*)h);
}

// The box weights of a view: what does not depend on the picture in
// kernel_film_grain_resampler_mixed, kept between renders for
// kernel_film_grain_resampler_weighted. Sixteen texels of a row per work-item. The generator
// makes the boxes' texels here, as the field would hold them: a view's boxes read most grain
// texels once at most, so a field of their own would only be written to be read once. A run whose
// boxes sample more than the neighbourhood keeps each box texel's difference of the two noise
// layers in place of the bilinear weights, for the resampler to weigh by the picture texel by
// texel.
__kernel void kernel_film_grain_box_weights(uint is_clustered, float cluster_size,
                                            float grain_scale, uint colored, float rotation,
                                            float timer, float scale, int grain_width,
                                            int grain_height, float2 offset, float2 step,
                                            float2 last, texture2d_r picture, uint whole_frame,
                                            __global float* weights, int width, int height) {
    const int2 start =
        (int2)((int)get_global_id(0) * FILM_GRAIN_WEIGHED_RUN, (int)get_global_id(1));
    if (start.x >= width || start.y >= height) {
        return;
    }
    __global float* run = weights + film_grain_run_weights(start, width);
    __global int* words = (__global int*)run;
    __global float* planes = run + FILM_GRAIN_PLANES;
    const int2 picture_size = get_texture_dim(picture);
    // The boxes of the run's two halves share their rows.
    FilmGrainBoxes b[2];
    for (int h = 0; h < 2; ++h) {
        film_grain_boxes(&b[h], start + (int2)(h * MVNT_RUN, 0), width,
                         (int2)(grain_width, grain_height), offset, step, last, scale, picture_size,
                         whole_frame);
    }
    // Unfiltered reads (a whole frame of the grain texture's size) have no bilinear weights.
    bool fits =
        !(whole_frame != 0 && picture_size.x == grain_width && picture_size.y == grain_height);
    for (int k = 0; k < 3 * MVNT_RUN; ++k) {
        fits = fits && film_grain_placed(b[0].px[k]) && film_grain_placed(b[1].px[k]);
    }
    for (int j = 0; j < 3; ++j) {
        fits = fits && film_grain_placed(b[0].py[j]);
    }
    const float top = fits ? run_floor(b[0].py[0]) : 0.0f;
    const float origin = fits ? run_floor(b[0].px[0]) : 0.0f;
    float left[FILM_GRAIN_WEIGHED_RUN];
    for (int l = 0; l < FILM_GRAIN_WEIGHED_RUN && fits; ++l) {
        const float* px = b[l / MVNT_RUN].px + 3 * (l % MVNT_RUN);
        left[l] = run_floor(px[0]);
        const float from_first = left[l] - origin;
        fits = from_first >= 0.0f && from_first <= (float)(FILM_GRAIN_WEIGHED_SPAN - 3);
        for (int d = 1; d < 3; ++d) {
            const float e = run_floor(px[d]) - left[l];
            fits = fits && e >= 0.0f && e <= 1.0f;
        }
    }
    for (int j = 1; j < 3; ++j) {
        const float e = run_floor(b[0].py[j]) - top;
        fits = fits && e >= 0.0f && e <= 1.0f;
    }
    // Eight texels of a half at a time, lane for lane: each box column of the eight is one call of
    // the generator, whose lanes are independent, and each box texel adds its bilinear share to all
    // nine weights, nothing where its samples do not reach, so no weight is indexed by texel.
    const FilmGrainNoise noise = {is_clustered, cluster_size, grain_scale, colored,
                                  rotation,     timer,        grain_width, grain_height};
    for (int h = 0; h < 2; ++h) {
        float8 first = 0.0f;
        float8 green = 0.0f;
        float8 blue = 0.0f;
        float8 w[9];
        for (int t = 0; t < 9; ++t) {
            w[t] = 0.0f;
        }
        const float8 left8 = fits ? vload8(h, left) : (float8)(0.0f);
        for (int j = 0; j < 3; ++j) {
            // Only rows that fit are whole numbers far from the int range's ends.
            const float v = fits ? run_floor(b[h].py[j]) : 0.0f;
            const float wy = fits ? b[h].py[j] - v : 0.0f;
            const int r = fits ? (int)(v - top) : 0;
            // A box row's share of the picture rows from the run's top.
            const float ay[3] = {r == 0 ? 1.0f - wy : 0.0f, r == 0 ? wy : 1.0f - wy,
                                 r == 1 ? wy : 0.0f};
            for (int d = 0; d < 3; ++d) {
                int gx[MVNT_RUN];
                float px[MVNT_RUN];
                for (int i = 0; i < MVNT_RUN; ++i) {
                    gx[i] = b[h].gx[3 * i + d];
                    px[i] = b[h].px[3 * i + d];
                }
                float8 g1;
                float8 g2;
                float8 g3;
                float8 g4;
                film_grain_field8(&noise, vload8(0, gx), b[h].gy[j], &g1, &g2, &g3, &g4);
                const float8 x = film_grain_halved8(g1);
                const float8 diff = film_grain_halved8(g2) - x;
                first += x;
                green += film_grain_halved8(g3);
                blue += film_grain_halved8(g4);
                if (!fits) {
                    w[3 * j + d] = diff;
                    continue;
                }
                const float8 at = vload8(0, px);
                const float8 whole = convert_float8(convert_int8(at));
                const float8 u = select(whole, whole - 1.0f, whole > at);
                const float8 wx = at - u;
                const int8 c = convert_int8(u - left8);
                // The box texel's share of the picture columns from its box's first.
                const float8 ax[3] = {select((float8)(0.0f), 1.0f - wx, c == 0),
                                      select(1.0f - wx, wx, c == 0),
                                      select((float8)(0.0f), wx, c == 1)};
                for (int col = 0; col < 3; ++col) {
                    const float8 share = diff * ax[col];
                    for (int row = 0; row < 3; ++row) {
                        w[3 * row + col] += share * ay[row];
                    }
                }
            }
        }
        vstore8(first, 2 * FILM_GRAIN_FIRST_LAYER + h, planes);
        vstore8(green, 2 * FILM_GRAIN_GREEN_LAYER + h, planes);
        vstore8(blue, 2 * FILM_GRAIN_BLUE_LAYER + h, planes);
        for (int t = 0; t < 9; ++t) {
            vstore8(w[t], 2 * (FILM_GRAIN_WEIGHTS + t) + h, planes);
        }
    }
    if (!fits) {
        words[FILM_GRAIN_TOP] = FILM_GRAIN_UNPLACED;
        return;
    }
    __global uchar* from = (__global uchar*)(run + FILM_GRAIN_FROM);
    // Lanes past the edge are not written: they do not count towards the shift.
    int lowest = 0;
    int highest = 0;
    for (int l = 0; l < FILM_GRAIN_WEIGHED_RUN; ++l) {
        const int at = (int)(left[l] - origin);
        from[l] = (uchar)at;
        if (start.x + l < width) {
            lowest = min(lowest, at - l);
            highest = max(highest, at - l);
        }
    }
    words[FILM_GRAIN_ORIGIN] = (int)origin;
    words[FILM_GRAIN_TOP] = (int)top;
    // Lane 0 starts at the run's column, so the shift is 0 or -1 if any.
    words[FILM_GRAIN_SHIFT] = highest - lowest <= 1 ? lowest : FILM_GRAIN_UNPLACED;
}

// Four texels' channel of a texel vector (texel k in components 4k .. 4k + 3) as one plane of
// sixteen lanes: `lanes` names the channel's components (s048c: red).
#define FILM_GRAIN_PLANE(q, lanes) (float16)((q)[0].lanes, (q)[1].lanes, (q)[2].lanes, (q)[3].lanes)

// The luminance of sixteen texels, four to a vector.
static inline float16 film_grain_luma16(const float16* q) {
    return FILM_GRAIN_PLANE(q, s048c) * kVEX_Y_YUV_factor.x +
           FILM_GRAIN_PLANE(q, s159d) * kVEX_Y_YUV_factor.y +
           FILM_GRAIN_PLANE(q, s26ae) * kVEX_Y_YUV_factor.z;
}

// The luminance of the FILM_GRAIN_WEIGHED_SPAN picture texels of a row from `origin`, clamped
// to the edge.
static inline void film_grain_luma_row(texture2d_r picture, int2 origin, float* luma) {
    const int2 ps = get_texture_dim(picture);
    __global const float4* texels = texture_rgba32f_texels(picture, ps);
    const int y = clamp(origin.y, 0, ps.y - 1);
    if (texels && origin.x >= 0 && origin.x + FILM_GRAIN_WEIGHED_SPAN <= ps.x) {
        __global const float* p = (__global const float*)(texels + y * ps.x + origin.x);
        const float16 q[4] = {vload16(0, p), vload16(1, p), vload16(2, p), vload16(3, p)};
        vstore16(film_grain_luma16(q), 0, luma);
        const float16 tail = vload16(4, p);
        vstore4(tail.s048c * kVEX_Y_YUV_factor.x + tail.s159d * kVEX_Y_YUV_factor.y +
                    tail.s26ae * kVEX_Y_YUV_factor.z,
                4, luma);
        return;
    }
    for (int c = 0; c < FILM_GRAIN_WEIGHED_SPAN; ++c) {
        const int2 at = (int2)(clamp(origin.x + c, 0, ps.x - 1), y);
        const float4 t = texels ? texels[at.y * ps.x + at.x] : read_image(picture, at);
        luma[c] = t.x * kVEX_Y_YUV_factor.x + t.y * kVEX_Y_YUV_factor.y + t.z * kVEX_Y_YUV_factor.z;
    }
}

// Sixteen texels of a row from `start` as resampled_run reads them for a destination of `size`,
// four to a vector.
static inline void film_grain_quads(texture2d_r t, int2 size, int2 start, float16* q) {
    __global const float4* texels = texture_rgba32f_texels(t, size);
    if (texels && start.x + FILM_GRAIN_WEIGHED_RUN <= size.x) {
        __global const float* p = (__global const float*)(texels + start.y * size.x + start.x);
        for (int k = 0; k < 4; ++k) {
            q[k] = vload16(k, p);
        }
        return;
    }
    float4 c[FILM_GRAIN_WEIGHED_RUN];
    resampled_run(t, size, start.x, start.y, c);
    resampled_run(t, size, start.x + MVNT_RUN, start.y, c + MVNT_RUN);
    for (int k = 0; k < 4; ++k) {
        q[k] = (float16)(c[4 * k], c[4 * k + 1], c[4 * k + 2], c[4 * k + 3]);
    }
}

// Texels 4k .. 4k + 3 of four planes, interleaved.
static inline float16 film_grain_texels4(float4 r, float4 g, float4 b, float4 a) {
    return (float16)(r.x, g.x, b.x, a.x, r.y, g.y, b.y, a.y, r.z, g.z, b.z, a.z, r.w, g.w, b.w,
                     a.w);
}

// film_grain_overlay_run for a run of sixteen texels, in planes of sixteen lanes.
static inline void film_grain_overlay16(texture2d_r inTexture, texture2d_w outTexture, int2 start,
                                        float16 sum_r, float16 sum_g, float16 sum_b, float amount,
                                        float shadows, float midtones, float highlights,
                                        texture2d_r overscan_mask) {
    const int2 size = get_texture_dim(outTexture);
    // A 1 x 1 mask is the placeholder of a chain without a gate. Its texels are read before the
    // overlay is worked out, so that their loads overlap the arithmetic.
    const int2 mask_size = get_texture_dim(overscan_mask);
    const bool masked = mask_size.x > 1 && mask_size.y > 1;
    float16 m[4];
    if (masked) {
        film_grain_quads(overscan_mask, size, start, m);
    }
    float16 q[4];
    film_grain_quads(inTexture, size, start, q);
    const float16 cr = FILM_GRAIN_PLANE(q, s048c);
    const float16 cg = FILM_GRAIN_PLANE(q, s159d);
    const float16 cb = FILM_GRAIN_PLANE(q, s26ae);
    const float16 ca = FILM_GRAIN_PLANE(q, s37bf);
    float16 r = cr;
    float16 g = cg;
    float16 b = cb;
    // Products in place of quotients (a division is many times a product's cost on the CPU
    // devices): within a rounding of the texel by texel form.
    grain_tone_overlay16(&r, &g, &b, sum_r * (1.0f / 9.0f), sum_g * (1.0f / 9.0f),
                         sum_b * (1.0f / 9.0f), amount, shadows, midtones, highlights);
    // film_grain_average.
    float16 a = 0.5f + ca * (1.0f - 0.5f);
    const float16 d = 1.0f / select(a, a + 1.0f, a <= 0.0f);
    r = clamp((r * 0.5f + cr * ca * (1.0f - 0.5f)) * d, 0.0f, 1.0f);
    g = clamp((g * 0.5f + cg * ca * (1.0f - 0.5f)) * d, 0.0f, 1.0f);
    b = clamp((b * 0.5f + cb * ca * (1.0f - 0.5f)) * d, 0.0f, 1.0f);
    a = clamp(a, 0.0f, 1.0f);
    // film_grain_masked.
    if (masked) {
        const float16 mr = FILM_GRAIN_PLANE(m, s048c);
        const float16 mg = FILM_GRAIN_PLANE(m, s159d);
        const float16 mb = FILM_GRAIN_PLANE(m, s26ae);
        const float16 weight = film_grain_luma16(m);
        r = cr + (r - cr) * mr;
        g = cg + (g - cg) * mg;
        b = cb + (b - cb) * mb;
        a = ca + (a - ca) * weight;
    }
    q[0] = film_grain_texels4(r.s0123, g.s0123, b.s0123, a.s0123);
    q[1] = film_grain_texels4(r.s4567, g.s4567, b.s4567, a.s4567);
    q[2] = film_grain_texels4(r.s89ab, g.s89ab, b.s89ab, a.s89ab);
    q[3] = film_grain_texels4(r.scdef, g.scdef, b.scdef, a.scdef);
    __global float4* texels = texture_rgba32f_texels(outTexture, size);
    if (texels && start.x + FILM_GRAIN_WEIGHED_RUN <= size.x) {
        __global float* p = (__global float*)(texels + start.y * size.x + start.x);
        for (int k = 0; k < 4; ++k) {
            vstore16(q[k], k, p);
        }
        return;
    }
    float4 out[FILM_GRAIN_WEIGHED_RUN];
    for (int k = 0; k < 4; ++k) {
        out[4 * k] = q[k].s0123;
        out[4 * k + 1] = q[k].s4567;
        out[4 * k + 2] = q[k].s89ab;
        out[4 * k + 3] = q[k].scdef;
    }
    write_run(outTexture, size, start.x, start.y, out);
    write_run(outTexture, size, start.x + MVNT_RUN, start.y, out + MVNT_RUN);
}

// The box sums of a run from its kept layer sums and the weighted difference of its noise layers.
static inline void film_grain_layer_sums(__global const float* planes, float16 weighted,
                                         uint colored, float color, float16* sum_r, float16* sum_g,
                                         float16* sum_b) {
    const float16 grain = vload16(FILM_GRAIN_FIRST_LAYER, planes) + weighted;
    *sum_r = grain + 4.5f;
    *sum_g = *sum_r;
    *sum_b = *sum_r;
    if (colored != 0) {
        *sum_g = grain + (vload16(FILM_GRAIN_GREEN_LAYER, planes) - grain) * color + 4.5f;
        *sum_b = grain + (vload16(FILM_GRAIN_BLUE_LAYER, planes) - grain) * color + 4.5f;
    }
}

// The box sums of a run from its kept weights `run`, given the luminance of the three picture rows
// from the run's (each led by a copy of its first column, for the reads of a shift of -1).
static inline void film_grain_weighed_sums(__global const float* run,
                                           float (*luma)[FILM_GRAIN_WEIGHED_SPAN + 1], uint colored,
                                           float color, float16* sum_r, float16* sum_g,
                                           float16* sum_b) {
    __global const int* words = (__global const int*)run;
    __global const float* planes = run + FILM_GRAIN_PLANES;
    const int16 from = convert_int16(vload16(0, (__global const uchar*)(run + FILM_GRAIN_FROM)));
    const int shift = words[FILM_GRAIN_SHIFT];
    float16 weighted = (float16)(0.0f);
    if (shift != FILM_GRAIN_UNPLACED) {
        // Two reads of sixteen side by side in place of a gather.
        const int16 further =
            from - (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) - shift;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const float* at = luma[r] + 1 + shift + c;
                weighted += vload16(FILM_GRAIN_WEIGHTS + 3 * r + c, planes) *
                            select(vload16(0, at), vload16(0, at + 1), further != 0);
            }
        }
    } else {
        int lanes[FILM_GRAIN_WEIGHED_RUN];
        vstore16(from, 0, lanes);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                float l[FILM_GRAIN_WEIGHED_RUN];
                for (int i = 0; i < FILM_GRAIN_WEIGHED_RUN; ++i) {
                    l[i] = luma[r][1 + lanes[i] + c];
                }
                weighted += vload16(FILM_GRAIN_WEIGHTS + 3 * r + c, planes) * vload16(0, l);
            }
        }
    }
    film_grain_layer_sums(planes, weighted, colored, color, sum_r, sum_g, sum_b);
}

// The box sums of an unplaced run from `start` (of a destination `width` texels wide): each box
// texel's kept difference of the noise layers weighed by the picture's luminance where
// film_grain_mixed samples it.
static inline void film_grain_unplaced_sums(__global const float* run, int2 start, int width,
                                            float scale, int2 grain_size, float2 offset,
                                            float2 step, float2 last, texture2d_r picture,
                                            uint colored, float color, uint whole_frame,
                                            float16* sum_r, float16* sum_g, float16* sum_b) {
    __global const float* planes = run + FILM_GRAIN_PLANES;
    FilmGrainBoxes b[2];
    for (int h = 0; h < 2; ++h) {
        film_grain_boxes(&b[h], start + (int2)(h * MVNT_RUN, 0), width, grain_size, offset, step,
                         last, scale, get_texture_dim(picture), whole_frame);
    }
    float weighted[FILM_GRAIN_WEIGHED_RUN];
    for (int l = 0; l < FILM_GRAIN_WEIGHED_RUN; ++l) {
        const FilmGrainBoxes* box = &b[l / MVNT_RUN];
        const int i = l % MVNT_RUN;
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j) {
            for (int d = 0; d < 3; ++d) {
                const int k = 3 * i + d;
                const float4 c =
                    film_grain_picture_sample(picture, (int2)(box->gx[k], box->gy[j]), grain_size,
                                              offset, step, last, whole_frame);
                sum += planes[(FILM_GRAIN_WEIGHTS + 3 * j + d) * FILM_GRAIN_WEIGHED_RUN + l] *
                       dot(c.xyz, kVEX_Y_YUV_factor);
            }
        }
        weighted[l] = sum;
    }
    film_grain_layer_sums(planes, vload16(0, weighted), colored, color, sum_r, sum_g, sum_b);
}

// kernel_film_grain_resampler_mixed from the view's kept box weights (weights): a render of
// another picture reads the luminance of the picture texels its boxes sample, once per work-item,
// and weighs it. Sixteen texels of each of FILM_GRAIN_WEIGHED_ROWS rows per work-item.
__kernel void kernel_film_grain_resampler_weighted(
    texture2d_r inTexture, texture2d_w outTexture, __global const float* weights,
    texture2d_r picture, uint colored, float scale, float amount, float shadows, float midtones,
    float highlights, texture2d_r overscan_mask, int grain_width, int grain_height, float2 offset,
    float2 step, float2 last, float color, uint whole_frame) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = (int)get_global_id(0) * FILM_GRAIN_WEIGHED_RUN;
    const int y0 = (int)get_global_id(1) * FILM_GRAIN_WEIGHED_ROWS;
    if (x0 >= size.x || y0 >= size.y) {
        return;
    }
    // The luminance of the picture rows from luma_top, at the column luma_origin.
    float luma[FILM_GRAIN_WEIGHED_ROWS + 2][FILM_GRAIN_WEIGHED_SPAN + 1];
    int luma_top = FILM_GRAIN_UNPLACED;
    int luma_origin = 0;
    for (int k = 0; k < FILM_GRAIN_WEIGHED_ROWS && y0 + k < size.y; ++k) {
        const int2 start = (int2)(x0, y0 + k);
        __global const float* run = weights + film_grain_run_weights(start, size.x);
        __global const int* words = (__global const int*)run;
        const int top = words[FILM_GRAIN_TOP];
        float16 sum_r;
        float16 sum_g;
        float16 sum_b;
        if (top == FILM_GRAIN_UNPLACED) {
            film_grain_unplaced_sums(run, start, size.x, scale, (int2)(grain_width, grain_height),
                                     offset, step, last, picture, colored, color, whole_frame,
                                     &sum_r, &sum_g, &sum_b);
        } else {
            const int origin = words[FILM_GRAIN_ORIGIN];
            int row = top - luma_top;
            if (luma_top == FILM_GRAIN_UNPLACED || origin != luma_origin || row < 0 ||
                row > FILM_GRAIN_WEIGHED_ROWS - 1) {
                // The rows of this one and of those below that step a row at most each.
                for (int r = 0; r < FILM_GRAIN_WEIGHED_ROWS + 2; ++r) {
                    film_grain_luma_row(picture, (int2)(origin, top + r), luma[r] + 1);
                    luma[r][0] = luma[r][1];
                }
                luma_top = top;
                luma_origin = origin;
                row = 0;
            }
            film_grain_weighed_sums(run, luma + row, colored, color, &sum_r, &sum_g, &sum_b);
        }
        film_grain_overlay16(inTexture, outTexture, start, sum_r, sum_g, sum_b, amount, shadows,
                             midtones, highlights, overscan_mask);
    }
}
