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

// The openings of kernels over a grid, which the host rounds up to whole work-groups: each
// declares the work-item's place and returns where it lies past the edge (the caller's semicolon
// ends the return).
//
// One texel per work-item: `texel`, this work-item's texel of a grid of `grid_size` texels.
#define MVNT_TEXEL_OR_RETURN(texel, grid_size)                                                     \
    Texel2d texel;                                                                                 \
    texel.gid = (int2)(get_global_id(0), get_global_id(1));                                        \
    texel.size = (grid_size);                                                                      \
    if (!get_texel_boundary(texel))                                                                \
    return

// One cell of a 3D grid per work-item (a LUT cube's): `texel`, this work-item's cell of a grid
// of `grid_size` cells.
#define MVNT_CELL_OR_RETURN(texel, grid_size)                                                      \
    Texel3d texel;                                                                                 \
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));                      \
    texel.size = (grid_size);                                                                      \
    if (!get_texel_boundary(texel))                                                                \
    return

// A run of `texels` texels along a row per work-item: texels `first` onwards of row `row` of
// `destination`, whose size is `size`.
#define MVNT_ROW_RUN_OR_RETURN(size, first, row, texels, destination)                              \
    const int2 size = get_texture_dim(destination);                                                \
    const int first = (int)get_global_id(0) * (texels);                                            \
    const int row = (int)get_global_id(1);                                                         \
    if (first >= size.x || row >= size.y)                                                          \
    return

// The same with the run's first texel as one int2, `start`.
#define MVNT_RUN_OR_RETURN(size, start, texels, destination)                                       \
    const int2 size = get_texture_dim(destination);                                                \
    const int2 start = (int2)((int)get_global_id(0) * (texels), (int)get_global_id(1));            \
    if (start.x >= size.x || start.y >= size.y)                                                    \
    return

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
