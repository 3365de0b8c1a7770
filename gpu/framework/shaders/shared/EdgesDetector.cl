// Edge strength from the luma derivatives of a 3 x 3 neighbourhood: x carries the horizontal
// derivative, y the vertical one, z their product (1 above 0.02) and w the raw product. Built on
// KernelUtils, which the root file includes first.

// The edges of one texel from the lumas of its nine samples (by rows: top, middle, bottom; left,
// centre, right) and the mask of its own luma.
static inline float4 derivative_edges_of(const float* l, float mask, float edgeStrength) {
    const float vd = (l[6] + l[7] + l[8]) - (l[0] + l[1] + l[2]);
    const float hd = (l[5] + l[2] + l[8]) - (l[3] + l[0] + l[6]);
    const float x = hd * hd * edgeStrength * mask;
    const float y = vd * vd * edgeStrength * mask;
    float z = x * y;
    const float o = z;
    if (z > 0.02f) {
        z = 1.0f;
    }
    const float4 edges = clamp((float4)(x, y, z, o), 0.0f, 1.0f);
    return clamp(3.0f * edges, 0.0f, 1.0f);
}

// The edges of the texel at gid of a destination of `size`, its samples read one by one.
static inline float4 derivative_edges_texel(texture2d_r source, int2 size, int2 gid, float radius,
                                            float edgeStrength) {
    Texel2d texel;
    texel.gid = gid;
    texel.size = size;
    const float2 coord = get_texel_coords(texel);
    const MVNT_Kernel3x3Colors k = make_Kernel3x3Colors(source, coord, radius);
    const float luma = lum(sampled_color(source, size, gid).xyz);
    const float mask = clamp(mvnt_exp(1.0f - luma * luma), 0.0f, 1.0f);
    const float l[9] = {left_luma(k.top),    center_luma(k.top),    right_luma(k.top),
                        left_luma(k.mid),    center_luma(k.mid),    right_luma(k.mid),
                        left_luma(k.bottom), center_luma(k.bottom), right_luma(k.bottom)};
    return derivative_edges_of(l, mask, edgeStrength);
}

// One texel per work-item: the readable form the run form is tested against.
__kernel void kernel_derivative_edges_texelwise(texture2d_r source, texture2d_w destination,
                                                float radius, float edgeStrength) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination,
                derivative_edges_texel(source, texel.size, texel.gid, radius, edgeStrength),
                texel.gid);
}

// Texels along x per work-item of kernel_derivative_edges (the host dispatches a sixteenth of the
// width).
#define DERIVATIVE_EDGES_RUN 16

// Sixteen texels per work-item from a texture of the destination's size: the sample positions of
// all sixteen are worked out in vectors (the texelwise form spends most of its time on them, read
// by read), each sample mixed as the filtered read mixes it. Float texels in memory only.
#ifdef MVNT_TEXTURE_BUFFERS
static inline void derivative_edges_run(__global const float4* texels, int2 size, int2 gid,
                                        float radius, float edgeStrength, float4* out) {
    const float dx = radius / (float)size.x;
    const float dy = radius / (float)size.y;
    float xs[DERIVATIVE_EDGES_RUN];
    for (int i = 0; i < DERIVATIVE_EDGES_RUN; ++i) {
        xs[i] = texel_axis_coord(min(gid.x + i, size.x - 1), size.x);
    }
    const float16 cx = vload16(0, xs);
    const float cy = texel_axis_coord(gid.y, size.y);
    const TextureAxes rows = texture_axes((float4)(cy + -dy, cy + 0.0f, cy + dy, 0.0f),
                                          (int4)(size.y, size.y, size.y, 1), MVNT_SAMPLER_FILTERED);
    const int4 r0 = rows.i0 * size.x;
    const int4 r1 = rows.i1 * size.x;
    const float ay[3] = {rows.a.x, rows.a.y, rows.a.z};
    const int row0[3] = {r0.x, r0.y, r0.z};
    const int row1[3] = {r1.x, r1.y, r1.z};
    int c0[3][DERIVATIVE_EDGES_RUN];
    int c1[3][DERIVATIVE_EDGES_RUN];
    float ax[3][DERIVATIVE_EDGES_RUN];
    for (int j = 0; j < 3; ++j) {
        const float offset = j == 0 ? -dx : j == 1 ? 0.0f : dx;
        const TextureAxes16 columns =
            texture_axes16(cx + offset, (int16)(size.x), MVNT_SAMPLER_FILTERED);
        vstore16(columns.i0, 0, c0[j]);
        vstore16(columns.i1, 0, c1[j]);
        vstore16(columns.a, 0, ax[j]);
    }
    float lumas[DERIVATIVE_EDGES_RUN];
    float l[DERIVATIVE_EDGES_RUN][9];
    const int row = gid.y * size.x;
    for (int i = 0; i < DERIVATIVE_EDGES_RUN; ++i) {
        lumas[i] = lum(texels[row + min(gid.x + i, size.x - 1)].xyz);
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 3; ++j) {
                const float4 c00 = texels[row0[r] + c0[j][i]];
                const float4 c10 = texels[row0[r] + c1[j][i]];
                const float4 c01 = texels[row1[r] + c0[j][i]];
                const float4 c11 = texels[row1[r] + c1[j][i]];
                const float a = ax[j][i];
                l[i][3 * r + j] = lum(mix(mix(c00, c10, a), mix(c01, c11, a), ay[r]).xyz);
            }
        }
    }
    for (int i = 0; i < DERIVATIVE_EDGES_RUN; ++i) {
        const float mask = clamp(mvnt_exp(1.0f - lumas[i] * lumas[i]), 0.0f, 1.0f);
        out[i] = derivative_edges_of(l[i], mask, edgeStrength);
    }
}
#endif

__kernel void kernel_derivative_edges(texture2d_r source, texture2d_w destination, float radius,
                                      float edgeStrength) {
    const int2 size = get_texture_dim(destination);
    const int2 gid = (int2)((int)get_global_id(0) * DERIVATIVE_EDGES_RUN, (int)get_global_id(1));
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    float4 out[DERIVATIVE_EDGES_RUN];
#ifdef MVNT_TEXTURE_BUFFERS
    __global const float4* texels = texture_rgba32f_texels(source, size);
    if (texels) {
        derivative_edges_run(texels, size, gid, radius, edgeStrength, out);
        write_image16(destination, out, gid);
        return;
    }
#endif
    // Other formats and images, whose reads the device's sampler makes, texel by texel.
    for (int i = 0; i < DERIVATIVE_EDGES_RUN; ++i) {
        out[i] = derivative_edges_texel(source, size, (int2)(min(gid.x + i, size.x - 1), gid.y),
                                        radius, edgeStrength);
    }
    write_image16(destination, out, gid);
}
