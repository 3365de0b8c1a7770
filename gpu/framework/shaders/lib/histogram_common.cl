// Shared by the two histogram passes: the luminance weights and the partial-histogram layout.
// Each work group owns one block of 4 channels (R, G, B, luminance) x 257 counters.

typedef enum {
    MORVANTA_LUMA_TYPE_YCbCr = 0,
    MORVANTA_LUMA_TYPE_YUV = 1,
    MORVANTA_LUMA_TYPE_Mean = 2
} MORVANTA_LumaType_t;

#define MVNT_HISTOGRAM_BINS 256
#define MVNT_HISTOGRAM_COUNTERS (MVNT_HISTOGRAM_BINS + 1)
#define MVNT_HISTOGRAM_BLOCK (4 * MVNT_HISTOGRAM_COUNTERS)

static inline float3 histogram_luma_weights(int luma_type) {
    switch (luma_type) {
    case MORVANTA_LUMA_TYPE_YCbCr:
        return kVEX_Y_YCbCr_factor;
    case MORVANTA_LUMA_TYPE_YUV:
        return kVEX_Y_YUV_factor;
    case MORVANTA_LUMA_TYPE_Mean:
        return kVEX_Y_mean_factor;
    default:
        return (float3)(0.0f);
    }
}

// Values at or below 0 (and NaN) count in bin 0; bin k holds ((k - 1) / 256, k / 256]; counter
// 256 holds everything above 255 / 256, 1.0 included.
static inline int histogram_counter(float value) {
    return (int)ceil(fmin(fmax(value, 0.0f), 1.0f) * (float)MVNT_HISTOGRAM_BINS);
}
