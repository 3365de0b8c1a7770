// Film grain: a gradient-noise grain texture generated at the canvas resolution, then scaled onto
// the picture, box-filtered and overlaid tone by tone, averaged with the picture.

// Eight texels of a row per work-item (the host divides the width by eight).
__kernel void kernel_film_grain_generator(texture2d_r inTexture, texture2d_w outTexture,
                                          uint is_clustered, float cluster_size, float scale,
                                          uint colored, float color, float rotation, float timer) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = (int)get_global_id(0) * 8;
    const int y = (int)get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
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
    coord_rot8(px, py, vload8(0, ax), width, height, m, &rx, &ry);
    const float8 g1 = pnoise3D_8(rx, ry, 0.0f, timer, u);
    const float8 g2 = pnoise3D_8(rx, ry, 1.0f, timer / 2.0f, u);
    const float8 grain = g1 + (g2 - g1) * luma;
    float8 green = grain;
    float8 blue = grain;
    if (colored != 0) {
        coord_rot8(px, py, vload8(0, ay), width, height, m, &rx, &ry);
        green = grain + (pnoise3D_8(rx, ry, 1.0f, timer, u) - grain) * color;
        coord_rot8(px, py, vload8(0, az), width, height, m, &rx, &ry);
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

// The grained colour rgb of the input texel c at gid averaged with it, outside the perforations.
static inline float4 film_grain_blend(float4 c, float3 rgb, Texel2d texel,
                                      texture2d_r overscan_mask) {
    float4 result = blend(c, (float4)(rgb, 1.0f), MVNT_Normal, (float4)(1.0f, 1.0f, 1.0f, 0.5f));

    // A 1 x 1 mask is the placeholder of a chain without a gate. Inside the perforations the
    // picture is left as it was.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const float3 mask = sampled_color(overscan_mask, texel.size, texel.gid).xyz;
        const float weight = dot(mask, kVEX_Y_YUV_factor);
        result = (float4)(c.xyz + (result.xyz - c.xyz) * mask, c.w + (result.w - c.w) * weight);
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
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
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

// The generator in parts, over only the texels of a grain_width x grain_height grain texture
// that a render reads: the columns `cols` by the rows `rows`. The field does not depend on the
// picture and is kept between renders: both noise layers and the two colour layers of each
// texel, in the generator's arithmetic.
__kernel void kernel_film_grain_field(texture2d_w outTexture, __global const int* cols,
                                      __global const int* rows, uint is_clustered,
                                      float cluster_size, float scale, uint colored, float rotation,
                                      float timer, int grain_width, int grain_height) {
    const int2 field = get_texture_dim(outTexture);
    const int i0 = (int)get_global_id(0) * 8;
    const int j = (int)get_global_id(1);
    if (i0 >= field.x || j >= field.y) {
        return;
    }
    const float width = (float)grain_width * scale;
    const float height = (float)grain_height * scale;
    const float2 m = (float2)(width, height) / cluster_size / scale;
    const float u = 1.0f / 256.0f / cluster_size;
    int col_lane[8];
    for (int i = 0; i < 8; ++i) {
        col_lane[i] = cols[min(i0 + i, field.x - 1)];
    }
    const float8 px = grain_divide8(convert_float8(vload8(0, col_lane)), width);
    const float py = grain_divide8((float8)((float)rows[j]), height).s0;
    float px_lane[8];
    vstore8(px, 0, px_lane);

    const float3 fixed_angles = (float3)(1.425f, 3.892f, 5.835f) * rotation * scale;
    float ax[8];
    float ay[8];
    float az[8];
    for (int i = 0; i < 8; ++i) {
        float3 angles = fixed_angles;
        if (is_clustered != 0) {
            angles = snoise(timer, (float4)(px_lane[i], timer, py, timer)).xyz * rotation;
        }
        ax[i] = angles.x;
        ay[i] = angles.y;
        az[i] = angles.z;
    }

    float8 rx;
    float8 ry;
    coord_rot8(px, py, vload8(0, ax), width, height, m, &rx, &ry);
    const float8 g1 = pnoise3D_8(rx, ry, 0.0f, timer, u);
    const float8 g2 = pnoise3D_8(rx, ry, 1.0f, timer / 2.0f, u);
    float8 green = (float8)(0.0f);
    float8 blue = (float8)(0.0f);
    if (colored != 0) {
        coord_rot8(px, py, vload8(0, ay), width, height, m, &rx, &ry);
        green = pnoise3D_8(rx, ry, 1.0f, timer, u);
        coord_rot8(px, py, vload8(0, az), width, height, m, &rx, &ry);
        blue = pnoise3D_8(rx, ry, 2.0f, timer, u);
    }
    float l1[8];
    float l2[8];
    float lg[8];
    float lb[8];
    vstore8(g1, 0, l1);
    vstore8(g2, 0, l2);
    vstore8(green, 0, lg);
    vstore8(blue, 0, lb);
    const int lanes = min(8, field.x - i0);
    for (int i = 0; i < lanes; ++i) {
        write_image(outTexture, (float4)(l1[i], l2[i], lg[i], lb[i]), (int2)(i0 + i, j));
    }
}

// The field's texel `at` mixed by the picture's luminance there.
static inline float3 film_grain_field_texel(texture2d_r fieldTexture, int2 at, float luma,
                                            uint colored, float color) {
    const float4 f = read_image(fieldTexture, at);
    const float grain = f.x + (f.y - f.x) * luma;
    float3 rgb = (float3)(grain);
    if (colored != 0) {
        rgb.y = grain + (f.z - grain) * color;
        rgb.z = grain + (f.w - grain) * color;
    }
    return rgb + 0.5f;
}

// The grain texel `texel` of the field's texel `at`: its layers mixed by the picture's luminance
// at the grain texel. The picture's texel i stands at the whole frame's texel offset + i * step
// (last: the frame's last texel); a whole frame is read as the generator reads it.
static inline float3 film_grain_mixed(texture2d_r inTexture, texture2d_r fieldTexture, int2 at,
                                      int2 texel, uint colored, float color, int2 grain_size,
                                      float2 offset, float2 step, float2 last, uint whole_frame) {
    float4 c;
    if (whole_frame != 0) {
        c = sampled_color(inTexture, grain_size, texel);
    } else {
        // Where sampled_color would read the whole frame, in the picture's texels.
        Texel2d t;
        t.gid = texel;
        t.size = grain_size;
        const float2 p = (get_texel_coords(t) * last - offset) / step;
        c = tex2D_bilinear(inTexture, p.x, p.y);
    }
    return film_grain_field_texel(fieldTexture, at, dot(c.xyz, kVEX_Y_YUV_factor), colored, color);
}

// The grain texels of the field's texels, for a resampler that reads each many times.
__kernel void kernel_film_grain_mix(texture2d_r inTexture, texture2d_w outTexture,
                                    texture2d_r fieldTexture, __global const int* cols,
                                    __global const int* rows, uint colored, float color,
                                    int grain_width, int grain_height, float2 offset, float2 step,
                                    float2 last, uint whole_frame) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 field = get_texture_dim(fieldTexture);
    if (gid.x >= field.x || gid.y >= field.y) {
        return;
    }
    const float3 rgb =
        film_grain_mixed(inTexture, fieldTexture, gid, (int2)(cols[gid.x], rows[gid.y]), colored,
                         color, (int2)(grain_width, grain_height), offset, step, last, whole_frame);
    write_image(outTexture, (float4)(rgb, 1.0f), gid);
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
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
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

// The mix and the resampler in one pass, for a destination that reads most grain texels at most
// once (a reduced view): each of its 3 x 3 box is mixed where it is read, without a grain texture.
// Eight texels of a row per work-item (the host divides the width by eight): their boxes share
// three grain rows and sample a few picture texels, so the picture's luminance is read once per
// texel of that neighbourhood and the nine bilinear samples of a box are weighted from it.
__kernel void kernel_film_grain_resampler_mixed(
    texture2d_r inTexture, texture2d_w outTexture, texture2d_r fieldTexture,
    __global const int* column_of, __global const int* row_of, float scale, float amount,
    float shadows, float midtones, float highlights, texture2d_r overscan_mask, int grain_width,
    int grain_height, float2 offset, float2 step, float2 last, texture2d_r picture, uint colored,
    float color, uint whole_frame) {
    Texel2d texel;
    texel.size = get_texture_dim(outTexture);
    const int x0 = (int)get_global_id(0) * 8;
    const int y = (int)get_global_id(1);
    if (x0 >= texel.size.x || y >= texel.size.y) {
        return;
    }
    const int lanes = min(8, texel.size.x - x0);
    const int2 grain_size = (int2)(grain_width, grain_height);
    const int2 picture_size = get_texture_dim(picture);

    int gy[3];
    int row[3];
    float py[3];
    const int ny =
        film_grain_box_centre((int2)(x0, y), offset, step, last, grain_width, grain_height, scale)
            .y;
    for (int j = 0; j < 3; ++j) {
        gy[j] = clamp(ny + j - 1, 0, grain_height - 1);
        row[j] = row_of[gy[j]];
        // tex2D_bilinear's shift towards the origin.
        py[j] = film_grain_picture_axis(gy[j], grain_height, offset.y, step.y, last.y,
                                        picture_size.y, whole_frame) -
                0.1f;
    }
    // Lanes past the edge are computed on the last texel and not written.
    int gx[24];
    float px[24];
    for (int i = 0; i < 8; ++i) {
        const int nx = film_grain_box_centre((int2)(min(x0 + i, texel.size.x - 1), y), offset, step,
                                             last, grain_width, grain_height, scale)
                           .x;
        for (int d = 0; d < 3; ++d) {
            const int k = 3 * i + d;
            gx[k] = clamp(nx + d - 1, 0, grain_width - 1);
            px[k] = film_grain_picture_axis(gx[k], grain_width, offset.x, step.x, last.x,
                                            picture_size.x, whole_frame) -
                    0.1f;
        }
    }

    float3 g[8];
    const float u0 = floor(px[0]);
    const float v0 = floor(py[0]);
    // A whole frame of the grain texture's size reads its texels unfiltered; positions past the
    // neighbourhood (a sparse grain) sample one by one.
    const bool exact =
        whole_frame != 0 && picture_size.x == grain_width && picture_size.y == grain_height;
    if (!exact && isfinite(u0) && isfinite(v0) && isfinite(px[23]) && isfinite(py[2]) &&
        floor(px[23]) >= u0 && floor(px[23]) - u0 < (float)(FILM_GRAIN_SPAN_X - 1) &&
        floor(py[2]) >= v0 && floor(py[2]) - v0 < (float)(FILM_GRAIN_SPAN_Y - 1)) {
        const int2 origin = (int2)((int)u0, (int)v0);
        float luma[FILM_GRAIN_SPAN_Y][FILM_GRAIN_SPAN_X];
        const int rows = (int)(floor(py[2]) - v0) + 2;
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
            const float v = floor(py[j]);
            // Held inside what was read should the device's rounding put a row out of order.
            const int r = clamp((int)(v - v0), 0, rows - 2);
            for (int c = 0; c < FILM_GRAIN_SPAN_X; ++c) {
                blended[j][c] = mix(luma[r][c], luma[r + 1][c], py[j] - v);
            }
        }
        for (int i = 0; i < 8; ++i) {
            float3 sum = (float3)(0.0f);
            for (int j = 0; j < 3; ++j) {
                for (int d = 0; d < 3; ++d) {
                    const int k = 3 * i + d;
                    const float u = floor(px[k]);
                    const int c = clamp((int)(u - u0), 0, FILM_GRAIN_SPAN_X - 2);
                    const float l = mix(blended[j][c], blended[j][c + 1], px[k] - u);
                    sum += film_grain_field_texel(fieldTexture, (int2)(column_of[gx[k]], row[j]), l,
                                                  colored, color);
                }
            }
            g[i] = sum;
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            float3 sum = (float3)(0.0f);
            for (int j = 0; j < 3; ++j) {
                for (int d = 0; d < 3; ++d) {
                    const int k = 3 * i + d;
                    sum += film_grain_mixed(picture, fieldTexture, (int2)(column_of[gx[k]], row[j]),
                                            (int2)(gx[k], gy[j]), colored, color, grain_size,
                                            offset, step, last, whole_frame);
                }
            }
            g[i] = sum;
        }
    }
    // The tone overlay of the run in planes, where its exp and pow are the wide built-ins.
    float4 c[8];
    float planes[6][8];
    for (int i = 0; i < 8; ++i) {
        c[i] = read_image(inTexture, (int2)(min(x0 + i, texel.size.x - 1), y));
        const float3 mean = g[i] / 9.0f;
        planes[0][i] = c[i].x;
        planes[1][i] = c[i].y;
        planes[2][i] = c[i].z;
        planes[3][i] = mean.x;
        planes[4][i] = mean.y;
        planes[5][i] = mean.z;
    }
    float8 r = vload8(0, planes[0]);
    float8 gr = vload8(0, planes[1]);
    float8 b = vload8(0, planes[2]);
    grain_tone_overlay8(&r, &gr, &b, vload8(0, planes[3]), vload8(0, planes[4]),
                        vload8(0, planes[5]), amount, shadows, midtones, highlights);
    vstore8(r, 0, planes[0]);
    vstore8(gr, 0, planes[1]);
    vstore8(b, 0, planes[2]);
    for (int i = 0; i < lanes; ++i) {
        texel.gid = (int2)(x0 + i, y);
        const float3 rgb = (float3)(planes[0][i], planes[1][i], planes[2][i]);
        write_image(outTexture, film_grain_blend(c[i], rgb, texel, overscan_mask), texel.gid);
    }
}
