// Texel addressing. The texture types, reads, writes and samplers are in opencl/texture.cl, which
// the host places in front of the program.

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
