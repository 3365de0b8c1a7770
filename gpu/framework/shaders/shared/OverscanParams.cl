// The film gate's compositing record, shared byte for byte with the host
// (film/overscan/overscan_params.h, which checks its size and offsets): 72 bytes.

typedef struct {
    float2 l_offset;
    float2 r_offset;
    float2 t_offset;
    float2 b_offset;
} gate_t;

typedef struct {
    float2 l_offset;
    float2 r_offset;
    float left_opacity;
    float right_opacity;
    float exposure;
    float pad;
} perforation_t;

typedef struct {
    gate_t gate;
    perforation_t perforation;
    float opacity;
} overscan_params_t;
