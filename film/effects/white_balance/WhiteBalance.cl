// White balance: a von Kries scaling in LMS that maps an illuminant on the daylight locus
// (temperature), moved across it (tint), to the reference white. Clamped to [0, 1]; alpha kept.

static inline float3 wb_mul(float3 r0, float3 r1, float3 r2, float3 v) {
    return (float3)(dot(r0, v), dot(r1, v), dot(r2, v));
}

static inline float3 lin_2_lms(float3 rgb) {
    return wb_mul((float3)(0.390405f, 0.549941f, 0.00892632f),
                  (float3)(0.0708416f, 0.963172f, 0.00135775f),
                  (float3)(0.0231082f, 0.128021f, 0.936245f), rgb);
}

static inline float3 lms_2_lin(float3 lms) {
    return wb_mul((float3)(2.85847f, -1.62879f, -0.0248910f),
                  (float3)(-0.210182f, 1.15820f, 0.000324281f),
                  (float3)(-0.0418120f, -0.118169f, 1.06867f), lms);
}

// Keeps a divisor away from zero, with its sign; slider values far outside their ranges could
// otherwise reach the poles.
static inline float wb_divisor(float d) {
    return fabs(d) < 1.0e-6f ? (d < 0.0f ? -1.0e-6f : 1.0e-6f) : d;
}

// The von Kries gains in LMS: they depend on the sliders only.
static inline float3 white_balance_gains(float temperature, float tint) {
    const float x =
        temperature < 0.0f ? 0.31271f - temperature * 0.1f : 0.31271f - temperature * 0.05f;
    const float y = wb_divisor(2.87f * x - 3.0f * x * x - 0.27509507f + 0.05f * tint);
    const float3 xyz = (float3)(x / y, 1.0f, (1.0f - x - y) / y);
    const float3 lms =
        wb_mul((float3)(0.7328f, 0.4296f, -0.1624f), (float3)(-0.7036f, 1.6975f, 0.0061f),
               (float3)(0.0030f, 0.0136f, 0.9834f), xyz);
    const float3 white = (float3)(0.949237f, 1.03542f, 1.08728f);
    return white / (float3)(wb_divisor(lms.x), wb_divisor(lms.y), wb_divisor(lms.z));
}

// The whole balance as one linear map on RGB (rows), for kernels that balance many texels with
// the same sliders.
typedef struct {
    float3 r0;
    float3 r1;
    float3 r2;
} WbMatrix;

static inline WbMatrix white_balance_matrix(float temperature, float tint) {
    const float3 g = white_balance_gains(temperature, tint);
    const float3 l0 = (float3)(0.390405f, 0.549941f, 0.00892632f) * g.x;
    const float3 l1 = (float3)(0.0708416f, 0.963172f, 0.00135775f) * g.y;
    const float3 l2 = (float3)(0.0231082f, 0.128021f, 0.936245f) * g.z;
    WbMatrix m;
    m.r0 = 2.85847f * l0 - 1.62879f * l1 - 0.0248910f * l2;
    m.r1 = -0.210182f * l0 + 1.15820f * l1 + 0.000324281f * l2;
    m.r2 = -0.0418120f * l0 - 0.118169f * l1 + 1.06867f * l2;
    return m;
}

// Runs of MVNT_RUN texels per work-item, balanced through the matrix of the sliders.
__kernel void kernel_white_balance(texture2d_r inTexture, texture2d_w outTexture, float temperature,
                                   float tint) {
    MVNT_RUN_OR_RETURN(size, at, MVNT_RUN, outTexture);
    float4 c[MVNT_RUN];
    sampled_run(inTexture, size, at.x, at.y, c);
    const float3 g = white_balance_gains(temperature, tint);
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i].xyz = clamp(lms_2_lin(lin_2_lms(c[i].xyz) * g), 0.0f, 1.0f);
    }
    write_run(outTexture, size, at.x, at.y, c);
}
