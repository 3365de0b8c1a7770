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
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    write_image(destination,
                derivative_edges_texel(source, texel.size, texel.gid, radius, edgeStrength),
                texel.gid);
}

// Texels along x per work-item of kernel_derivative_edges (the host dispatches a sixteenth of the
// width).
#define DERIVATIVE_EDGES_RUN 16

#define DERIVATIVE_EDGES_LANES (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)

// lum of sixteen (or four) texels as channel vectors.
static inline MVNT_OVERLOAD float16 derivative_edges_luma(float16 x, float16 y, float16 z) {
    return x * kVEX_Y_YCbCr_factor.x + y * kVEX_Y_YCbCr_factor.y + z * kVEX_Y_YCbCr_factor.z;
}
static inline MVNT_OVERLOAD float4 derivative_edges_luma(float4 x, float4 y, float4 z) {
    return x * kVEX_Y_YCbCr_factor.x + y * kVEX_Y_YCbCr_factor.y + z * kVEX_Y_YCbCr_factor.z;
}

// The lumas of the two column taps of sixteen samples of one source row whose first taps are
// columns b + k + s (s: 0 or 1 per lane, from `shifted`) and whose second taps the next ones:
// five vector loads and shuffles in place of sixty-four texel reads.
typedef struct {
    float16 l0;
    float16 l1;
} DerivativeEdgesTaps;

// Texels p[0] to p[3] in one vector, read as four aligned texels: vload16 of the floats moves
// them eight bytes at a time on the CPU device.
static inline __attribute__((always_inline)) float16
derivative_edges_quad(__global const float4* p) {
    return (float16)(p[0], p[1], p[2], p[3]);
}

static inline __attribute__((always_inline)) DerivativeEdgesTaps
derivative_edges_taps(__global const float4* row, int b, int16 shifted) {
    __global const float4* p = row + b;
    const Texels16 t =
        texels16_from_quads(derivative_edges_quad(p), derivative_edges_quad(p + 4),
                            derivative_edges_quad(p + 8), derivative_edges_quad(p + 12));
    const float16 l = derivative_edges_luma(t.x, t.y, t.z);
    const float16 q = derivative_edges_quad(p + 16);
    const float4 n = derivative_edges_luma(q.s048c, q.s159d, q.s26ae);
    const float16 l1 = (float16)(l.s1234, l.s5678, l.s9abc, l.sdef, n.s0);
    const float16 l2 = (float16)(l.s2345, l.s6789, l.sabcd, l.sef, n.s01);
    DerivativeEdgesTaps taps;
    taps.l0 = select(l, l1, shifted);
    taps.l1 = select(l1, l2, shifted);
    return taps;
}

// The filtered read's column axis of sixteen samples at normalised coordinates c inside [0, 1],
// where its mirroring leaves them as they are: the first tap of the first lane (b), the lanes
// whose first tap lies one further on (shifted), the weights of the second taps; `lanes` when
// every lane's taps are the consecutive texels derivative_edges_taps loads.
typedef struct {
    bool lanes;
    int b;
    int16 shifted;
    float16 a;
} DerivativeEdgesColumns;

static inline DerivativeEdgesColumns derivative_edges_columns(float16 c, int x, int width) {
    const float16 u = c * (float)width;
    const float16 f = floor(u - 0.5f);
    DerivativeEdgesColumns columns;
    columns.a = (u - 0.5f) - f;
    const int16 i0 = convert_int16(f);
    columns.b = i0.s0;
    const int16 d = i0 - ((int16)(columns.b) + DERIVATIVE_EDGES_LANES);
    columns.shifted = d == 1;
    columns.lanes = columns.b >= 0 && columns.b + 20 <= width &&
                    mvnt_all(c >= 0.0f && c <= 1.0f && (d == 0 || d == 1));
    return columns;
}

// The lumas of sixteen filtered samples between rows r0 and r1 (weight ay), mixed as the
// filtered read mixes them.
static inline __attribute__((always_inline)) float16
derivative_edges_lumas(__global const float4* texels, int r0, int r1, float ay,
                       DerivativeEdgesColumns columns) {
    const DerivativeEdgesTaps top = derivative_edges_taps(texels + r0, columns.b, columns.shifted);
    const DerivativeEdgesTaps bottom =
        derivative_edges_taps(texels + r1, columns.b, columns.shifted);
    const float16 a = columns.a;
    return mix(mix(top.l0, top.l1, a), mix(bottom.l0, bottom.l1, a), ay);
}

// The filtered read's axis (mirrored repeat) at a normalised coordinate of an extent of n:
// the first texel and the weight of the second, as the sampler finds them.
static inline float derivative_edges_axis(float c, int n, int* i0) {
    float u = fmax(fmin(c, 1.0e5f), -1.0e5f);
    u = fabs(u - 2.0f * run_floor(0.5f * u + 0.5f));
    u *= (float)n;
    const float f = run_floor(u - 0.5f);
    *i0 = (int)f;
    return (u - 0.5f) - f;
}

// The filtered rows of the three sample rows: first rows (times the width), second rows and
// weights.
typedef struct {
    int4 r0;
    int4 r1;
    float4 a;
} DerivativeEdgesRows;

static inline DerivativeEdgesRows derivative_edges_rows(int2 size, int y, float radius) {
    const float dy = radius / (float)size.y;
    const float cy = texel_axis_coord(y, size.y);
    DerivativeEdgesRows rows;
    int top, middle, bottom;
    rows.a = (float4)(derivative_edges_axis(cy + -dy, size.y, &top),
                      derivative_edges_axis(cy + 0.0f, size.y, &middle),
                      derivative_edges_axis(cy + dy, size.y, &bottom), 0.0f);
    const int4 first = (int4)(top, middle, bottom, 0);
    rows.r0 = clamp(first, 0, size.y - 1) * size.x;
    rows.r1 = clamp(first + 1, 0, size.y - 1) * size.x;
    return rows;
}

// Sixteen texels in sixteen lanes where every sample's columns are consecutive texels of the
// row, moved by at most one along the run: the interior columns of a texture of the
// destination's size, whose reads need no mirroring or clamping. False (nothing written)
// elsewhere, for the texel-by-texel form.
static inline bool derivative_edges_lanes(__global const float4* texels, texture2d_w destination,
                                          int2 size, int2 gid, float radius, float edgeStrength) {
    if (gid.x + DERIVATIVE_EDGES_RUN > size.x) {
        return false;
    }
    const float16 cx =
        bilinear_axis16(convert_float16((int16)(gid.x) + DERIVATIVE_EDGES_LANES), size.x);
    const float dx = radius / (float)size.x;
    const DerivativeEdgesColumns left = derivative_edges_columns(cx + -dx, gid.x, size.x);
    const DerivativeEdgesColumns middle = derivative_edges_columns(cx + 0.0f, gid.x, size.x);
    const DerivativeEdgesColumns right = derivative_edges_columns(cx + dx, gid.x, size.x);
    if (!(left.lanes && middle.lanes && right.lanes)) {
        return false;
    }
    const DerivativeEdgesRows rows = derivative_edges_rows(size, gid.y, radius);
    const float16 l0 = derivative_edges_lumas(texels, rows.r0.x, rows.r1.x, rows.a.x, left);
    const float16 l1 = derivative_edges_lumas(texels, rows.r0.x, rows.r1.x, rows.a.x, middle);
    const float16 l2 = derivative_edges_lumas(texels, rows.r0.x, rows.r1.x, rows.a.x, right);
    const float16 l3 = derivative_edges_lumas(texels, rows.r0.y, rows.r1.y, rows.a.y, left);
    const float16 l5 = derivative_edges_lumas(texels, rows.r0.y, rows.r1.y, rows.a.y, right);
    const float16 l6 = derivative_edges_lumas(texels, rows.r0.z, rows.r1.z, rows.a.z, left);
    const float16 l7 = derivative_edges_lumas(texels, rows.r0.z, rows.r1.z, rows.a.z, middle);
    const float16 l8 = derivative_edges_lumas(texels, rows.r0.z, rows.r1.z, rows.a.z, right);
    __global const float4* centre = texels + gid.y * size.x + gid.x;
    const Texels16 c =
        texels16_from_quads(derivative_edges_quad(centre), derivative_edges_quad(centre + 4),
                            derivative_edges_quad(centre + 8), derivative_edges_quad(centre + 12));
    const float16 luma = derivative_edges_luma(c.x, c.y, c.z);
    const float16 e = 1.0f - luma * luma;
    const float16 mask = clamp((float16)(mvnt_exp(e.lo), mvnt_exp(e.hi)), 0.0f, 1.0f);
    const float16 vd = (l6 + l7 + l8) - (l0 + l1 + l2);
    const float16 hd = (l5 + l2 + l8) - (l3 + l0 + l6);
    Texels16 out;
    out.x = hd * hd * edgeStrength * mask;
    out.y = vd * vd * edgeStrength * mask;
    out.w = out.x * out.y;
    out.z = select(out.w, (float16)(1.0f), out.w > 0.02f);
    out.x = clamp(3.0f * clamp(out.x, 0.0f, 1.0f), 0.0f, 1.0f);
    out.y = clamp(3.0f * clamp(out.y, 0.0f, 1.0f), 0.0f, 1.0f);
    out.z = clamp(3.0f * clamp(out.z, 0.0f, 1.0f), 0.0f, 1.0f);
    out.w = clamp(3.0f * clamp(out.w, 0.0f, 1.0f), 0.0f, 1.0f);
    for (int q = 0; q < 4; ++q) {
        write_image4(destination, texels16_quad(out, q), (int2)(gid.x + 4 * q, gid.y));
    }
    return true;
}

// An rgba32float source of the destination's size in memory takes the lanes where it can; the
// rest (images, other formats, the columns near the edges) goes texel by texel.
__kernel void kernel_derivative_edges(texture2d_r source, texture2d_w destination, float radius,
                                      float edgeStrength) {
    MVNT_RUN_OR_RETURN(size, gid, DERIVATIVE_EDGES_RUN, destination);
    __global const float4* texels = texture_rgba32f_texels(source, size);
    if (texels && derivative_edges_lanes(texels, destination, size, gid, radius, edgeStrength)) {
        return;
    }
    for (int i = 0; i < DERIVATIVE_EDGES_RUN && gid.x + i < size.x; ++i) {
        const int2 at = (int2)(gid.x + i, gid.y);
        write_image(destination, derivative_edges_texel(source, size, at, radius, edgeStrength),
                    at);
    }
}
