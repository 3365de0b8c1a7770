// The texture types and every texel read, write and sample. The host places this file verbatim
// in front of the expanded program, so its conditionals are left to the OpenCL compiler: the
// program is built with MVNT_TEXTURE_BUFFERS for devices that keep textures in buffers.
//
// Kernels declare textures with these types only: texture{1,2,3}d_r (read), _w (write), _rw
// (both; OpenCL C 2.0 and later on images) and query them with get_texture_dim / _width /
// _height / _depth.

// The LUT kernels write 3D images: an extension in 1.2, core in 2.0, a feature in 3.0. The pragma
// is required by 1.2 and accepted (without effect) by the later versions.
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

#define MVNT_TEXTURE_FN static inline __attribute__((overloadable))

#define texture1d_r read_only image1d_t
#define texture1d_w write_only image1d_t
#define texture1d_rw read_write image1d_t
#define texture2d_r read_only image2d_t
#define texture2d_w write_only image2d_t
#define texture2d_rw read_write image2d_t
#define texture3d_r read_only image3d_t
#define texture3d_w write_only image3d_t
#define texture3d_rw read_write image3d_t

// Extents of every access form; the macros keep one definition for read, write and both.
#define get_texture_dim(t) get_image_dim(t)
#define get_texture_width(t) get_image_width(t)
#define get_texture_height(t) get_image_height(t)
#define get_texture_depth(t) get_image_depth(t)

// Filtered reads at normalised coordinates; outside [0, 1] the image is mirrored back.
__constant sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;

// Texel reads at integer coordinates, clamped to the edge.
__constant sampler_t nearest_sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

MVNT_TEXTURE_FN float4 read_image(texture1d_r image, int gid) {
    return read_imagef(image, nearest_sampler, gid);
}
MVNT_TEXTURE_FN float4 read_image(texture2d_r image, int2 gid) {
    return read_imagef(image, nearest_sampler, gid);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r image, int3 gid) {
    return read_imagef(image, nearest_sampler, (int4)(gid, 0));
}

MVNT_TEXTURE_FN float4 read_image(texture1d_r image, float coord) {
    return read_imagef(image, linear_normalized_sampler, coord);
}
MVNT_TEXTURE_FN float4 read_image(texture2d_r image, float2 coords) {
    return read_imagef(image, linear_normalized_sampler, coords);
}
MVNT_TEXTURE_FN float4 read_image(texture3d_r image, float3 coords) {
    return read_imagef(image, linear_normalized_sampler, (float4)(coords, 0.0f));
}

MVNT_TEXTURE_FN void write_image(texture1d_w image, float4 color, int gid) {
    write_imagef(image, gid, color);
}
MVNT_TEXTURE_FN void write_image(texture2d_w image, float4 color, int2 gid) {
    write_imagef(image, gid, color);
}
MVNT_TEXTURE_FN void write_image(texture3d_w image, float4 color, int3 gid) {
    write_imagef(image, (int4)(gid, 0), color);
}

// Storage-independent forms.

MVNT_TEXTURE_FN float4 read_image(texture3d_r image, float4 coords) {
    return read_image(image, coords.xyz);
}

// A 1D table per channel: x, y and z each look up their own channel; w passes through.
MVNT_TEXTURE_FN float4 read_image(texture1d_r image, float4 coords) {
    return (float4)(read_image(image, coords.x).x, read_image(image, coords.y).y,
                    read_image(image, coords.z).z, coords.w);
}
