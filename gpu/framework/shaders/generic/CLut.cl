// Colour LUTs as textures: identity tables in the 1D, 2D (square tiles) and 3D layouts, the
// lookups into each layout, and the kernels that convert a LUT from one layout to another. A
// lookup is addressed in [0, 1]: 0 and 1 hit the centres of the first and last texels.

// Texel centre for a value in [0, 1] on an axis of `size` texels, as a normalised coordinate.
static inline MVNT_OVERLOAD float lut_centre_coord(float value, float size) {
    return (clamp(value, 0.0f, 1.0f) * (size - 1.0f) + 0.5f) / size;
}
static inline MVNT_OVERLOAD float3 lut_centre_coord(float3 value, float3 size) {
    return (clamp(value, 0.0f, 1.0f) * (size - 1.0f) + 0.5f) / size;
}

// Each channel of rgb looks up its own channel of a 1D table.
static inline float3 sample1DLut(float3 rgb, texture1d_r lut) {
    const float size = (float)get_texture_width(lut);
    const float4 coords = (float4)(lut_centre_coord(rgb.x, size), lut_centre_coord(rgb.y, size),
                                   lut_centre_coord(rgb.z, size), 1.0f);
    return read_image(lut, coords).xyz;
}

// Trilinear lookup into a cube, red along x, green along y, blue along z.
static inline float4 sample3DLut(float3 rgb, texture3d_r lut) {
    const float3 size =
        (float3)(get_texture_width(lut), get_texture_height(lut), get_texture_depth(lut));
    return read_image(lut, lut_centre_coord(rgb, size));
}

// A square LUT of width W = c^3 holds a cube of edge c^2 as c x c tiles, one blue slice per tile
// in row order. Red and green are read bilinearly inside the two nearest slices, which are then
// mixed by blue.
static inline float3 sample2DLut(float3 rgb, texture2d_r lut) {
    const float width = (float)get_texture_width(lut);
    const int c = max((int)round(mvnt_cbrt(width)), 1);
    const int cube = c * c;
    const float3 v = clamp(rgb, 0.0f, 1.0f);
    const float blue = v.z * (float)(cube - 1);
    const int q1 = (int)floor(blue);
    const int q2 = min(q1 + 1, cube - 1);
    const float d = 1.0f / (float)c;
    const float2 inner = (float2)(0.5f / width) + (d - 1.0f / width) * v.xy;
    const int row1 = q1 / c;
    const int row2 = q2 / c;
    const float2 a = (float2)((float)(q1 - row1 * c), (float)row1) * d + inner;
    const float2 b = (float2)((float)(q2 - row2 * c), (float)row2) * d + inner;
    return mix(read_image(lut, a).xyz, read_image(lut, b).xyz, blue - (float)q1);
}

__kernel void kernel_make1DLut(texture1d_w out, float2 compression) {
    MVNT_TEXEL_OR_RETURN(texel, (int2)(get_texture_width(out), 1));
    Texel1d axis;
    axis.gid = texel.gid.x;
    axis.size = texel.size.x;
    const float3 rgb = compress(to_float3(get_texel_coords(axis)), compression);
    write_image(out, to_float4(rgb, 1.0f), texel.gid.x);
}

// clevel is c: tiles per side; the cube edge is c^2. Texel values run from 0 to 1 in each tile.
__kernel void kernel_make2DLut(texture2d_w out, float2 compression, uint clevel) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(out));
    const int c = (int)clevel;
    const int n = c * c;
    const int2 tile = texel.gid / n;
    Texel3d cell;
    cell.gid = (int3)(texel.gid - tile * n, tile.x + c * tile.y);
    cell.size = (int3)(n);
    const float3 rgb = compress(get_texel_coords(cell), compression);
    write_image(out, to_float4(rgb, 1.0f), texel.gid);
}

__kernel void kernel_make3DLut(texture3d_w out, float2 compression) {
    MVNT_CELL_OR_RETURN(texel, get_texture_dim(out).xyz);
    const float3 rgb = compress(get_texel_coords(texel), compression);
    write_image(out, to_float4(rgb, 1.0f), texel.gid);
}

// The conversions read the target layout's identity texel by texel and write the LUT's value for
// it; identity, out and lut are three different images.

static inline bool lut_texel_1d(texture1d_w out, int* gid) {
    *gid = get_global_id(0);
    return *gid < get_texture_width(out) && get_global_id(1) == 0 && get_global_id(2) == 0;
}
static inline bool lut_texel_2d(texture2d_w out, int2* gid) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(out);
    *gid = texel.gid;
    return get_texel_boundary(texel) && get_global_id(2) == 0;
}
static inline bool lut_texel_3d(texture3d_w out, int3* gid) {
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = (int3)(get_texture_width(out), get_texture_height(out), get_texture_depth(out));
    *gid = texel.gid;
    return get_texel_boundary(texel);
}

__kernel void kernel_resample1DLut_to_1DLut(texture1d_r identity, texture1d_w out,
                                            texture1d_r lut) {
    int gid;
    if (lut_texel_1d(out, &gid)) {
        write_image(out, to_float4(sample1DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_convert1DLut_to_2DLut(texture2d_r identity, texture2d_w out, texture1d_r lut) {
    int2 gid;
    if (lut_texel_2d(out, &gid)) {
        write_image(out, to_float4(sample1DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_convert1DLut_to_3DLut(texture3d_r identity, texture3d_w out, texture1d_r lut) {
    int3 gid;
    if (lut_texel_3d(out, &gid)) {
        write_image(out, to_float4(sample1DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_convert2DLut_to_1DLut(texture1d_r identity, texture1d_w out, texture2d_r lut) {
    int gid;
    if (lut_texel_1d(out, &gid)) {
        write_image(out, to_float4(sample2DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_resample2DLut_to_2DLut(texture2d_r identity, texture2d_w out,
                                            texture2d_r lut) {
    int2 gid;
    if (lut_texel_2d(out, &gid)) {
        write_image(out, to_float4(sample2DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_convert2DLut_to_3DLut(texture3d_r identity, texture3d_w out, texture2d_r lut) {
    int3 gid;
    if (lut_texel_3d(out, &gid)) {
        write_image(out, to_float4(sample2DLut(read_image(identity, gid).xyz, lut), 1.0f), gid);
    }
}

__kernel void kernel_convert3DLut_to_1DLut(texture1d_r identity, texture1d_w out, texture3d_r lut) {
    int gid;
    if (lut_texel_1d(out, &gid)) {
        write_image(out, to_float4(sample3DLut(read_image(identity, gid).xyz, lut).xyz, 1.0f), gid);
    }
}

__kernel void kernel_convert3DLut_to_2DLut(texture2d_r identity, texture2d_w out, texture3d_r lut) {
    int2 gid;
    if (lut_texel_2d(out, &gid)) {
        write_image(out, to_float4(sample3DLut(read_image(identity, gid).xyz, lut).xyz, 1.0f), gid);
    }
}

__kernel void kernel_resample3DLut_to_3DLut(texture3d_r identity, texture3d_w out,
                                            texture3d_r lut) {
    int3 gid;
    if (lut_texel_3d(out, &gid)) {
        write_image(out, to_float4(sample3DLut(read_image(identity, gid).xyz, lut).xyz, 1.0f), gid);
    }
}
