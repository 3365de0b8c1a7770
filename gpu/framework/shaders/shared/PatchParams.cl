// The record of one damage patch, shared byte for byte with the host (gpu/kernels/patch_params.h:
// 88 bytes, the host checks the offsets).

typedef struct {
    float2 position;
    float2 scale;
    float viewport_scale;
    float angle;
    float warp[9];
    float opacity;
    float chromaticity;
    uint flip_vertical;
    uint flip_horizontal;
    uint inverse;
    uint overlay;
    uint mask_mode;
} patch_params_t;
