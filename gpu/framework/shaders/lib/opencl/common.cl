// Samplers, texel addressing and image access. Kernels reach textures only through these
// functions, so how textures are stored can change in one place.

// Filtered reads at normalised coordinates; outside [0, 1] the image is mirrored back.
__constant sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;

// Texel reads at integer coordinates, clamped to the edge.
__constant sampler_t nearest_sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

static inline MVNT_OVERLOAD bool get_texel_boundary(Texel1d texel) {
    return texel.gid < texel.size;
}
static inline MVNT_OVERLOAD bool get_texel_boundary(Texel2d texel) {
    return texel.gid.x < texel.size.x && texel.gid.y < texel.size.y;
}
static inline MVNT_OVERLOAD bool get_texel_boundary(Texel3d texel) {
    return texel.gid.x < texel.size.x && texel.gid.y < texel.size.y && texel.gid.z < texel.size.z;
}

// The first texel maps to 0 and the last to 1. An extent of one texel has no span: its texel
// stands for the middle, so a one-texel-wide destination samples the centre of its source.
static inline float texel_axis_coord(int gid, int size) {
    return size > 1 ? (float)gid / (float)(size - 1) : 0.5f;
}

static inline MVNT_OVERLOAD float get_texel_coords(Texel1d texel) {
    return texel_axis_coord(texel.gid, texel.size);
}
static inline MVNT_OVERLOAD float2 get_texel_coords(Texel2d texel) {
    return (float2)(texel_axis_coord(texel.gid.x, texel.size.x),
                    texel_axis_coord(texel.gid.y, texel.size.y));
}
static inline MVNT_OVERLOAD float3 get_texel_coords(Texel3d texel) {
    return (float3)(texel_axis_coord(texel.gid.x, texel.size.x),
                    texel_axis_coord(texel.gid.y, texel.size.y),
                    texel_axis_coord(texel.gid.z, texel.size.z));
}

static inline MVNT_OVERLOAD float4 read_image(read_only image1d_t image, int gid) {
    return read_imagef(image, nearest_sampler, gid);
}
static inline MVNT_OVERLOAD float4 read_image(read_only image2d_t image, int2 gid) {
    return read_imagef(image, nearest_sampler, gid);
}
static inline MVNT_OVERLOAD float4 read_image(read_only image3d_t image, int3 gid) {
    return read_imagef(image, nearest_sampler, (int4)(gid, 0));
}

static inline MVNT_OVERLOAD float4 read_image(read_only image1d_t image, float coord) {
    return read_imagef(image, linear_normalized_sampler, coord);
}
static inline MVNT_OVERLOAD float4 read_image(read_only image2d_t image, float2 coords) {
    return read_imagef(image, linear_normalized_sampler, coords);
}
static inline MVNT_OVERLOAD float4 read_image(read_only image3d_t image, float3 coords) {
    return read_imagef(image, linear_normalized_sampler, (float4)(coords, 0.0f));
}
static inline MVNT_OVERLOAD float4 read_image(read_only image3d_t image, float4 coords) {
    return read_imagef(image, linear_normalized_sampler, coords);
}

// A 1D table per channel: x, y and z each look up their own channel; w passes through.
static inline MVNT_OVERLOAD float4 read_image(read_only image1d_t image, float4 coords) {
    return (float4)(read_image(image, coords.x).x, read_image(image, coords.y).y,
                    read_image(image, coords.z).z, coords.w);
}

static inline MVNT_OVERLOAD void write_image(write_only image1d_t image, float4 color, int gid) {
    write_imagef(image, gid, color);
}
static inline MVNT_OVERLOAD void write_image(write_only image2d_t image, float4 color, int2 gid) {
    write_imagef(image, gid, color);
}
static inline MVNT_OVERLOAD void write_image(write_only image3d_t image, float4 color, int3 gid) {
    write_imagef(image, (int4)(gid, 0), color);
}
