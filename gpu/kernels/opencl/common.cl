// Texel addressing and image access. Kernels reach textures only through these functions.

__constant sampler_t nearest_sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

typedef struct {
    int2 gid;
    int2 size;
} Texel2d;

static inline bool get_texel_boundary(Texel2d texel) {
    return texel.gid.x < texel.size.x && texel.gid.y < texel.size.y;
}

static inline float4 read_image(read_only image2d_t image, int2 gid) {
    return read_imagef(image, nearest_sampler, gid);
}

static inline void write_image(write_only image2d_t image, float4 color, int2 gid) {
    write_imagef(image, gid, color);
}
