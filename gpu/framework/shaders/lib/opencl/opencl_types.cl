// Device-only types: texel positions with the extent they lie in, dispatch sizes and a 3 x 3
// matrix with several views of its storage.

typedef struct {
    int gid;
    int size;
} Texel1d;

typedef struct {
    int2 gid;
    int2 size;
} Texel2d;

typedef struct {
    int3 gid;
    int3 size;
} Texel3d;

typedef struct {
    int width;
    int height;
    int depth;
} Size;

// The device form of the host's dispatch size; threads_in_grid counts work groups.
typedef struct {
    Size grid;
    Size block;
    int threads_in_grid;
} ComputeSize;

// The named and flat views pack nine floats; the row views take 16 bytes per float3 row, so they
// do not line up with the named view beyond the first row. Functions use the row view v[].
typedef union {
    struct {
        float m11, m12, m13, m21, m22, m23, m31, m32, m33;
    };
    struct {
        float3 s0, s1, s2;
    };
    float3 v[3];
    float entries[9];
    float entries2[3][3];
} float3x3;
