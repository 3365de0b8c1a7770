// Log transfer curves with a linear segment below their breaks. Forward decodes log values to
// linear, inverse encodes linear values to log; the parameters' base field is not read.

typedef struct {
    float m_kinv;
    float m_minuskb;
    float m_minusb;
    float m_minv;
    float m_linsinv;
    float m_minuslino;
    float log_side_break;
} MVNT_forward_m_params;

typedef struct {
    float m_m;
    float m_b;
    float m_klog;
    float m_kb;
    float m_linb;
    float m_linearSlope;
    float m_linearOffset;
} MVNT_inverse_m_params;

static inline MVNT_forward_m_params log_forward_params(MVNT_LogParameters p) {
    MVNT_forward_m_params m;
    m.m_kinv = p.log2_base / p.log_side_slope;
    m.m_minuskb = -p.log_side_offset;
    m.m_minusb = -p.lin_side_offset;
    m.m_minv = 1.0f / p.lin_side_slope;
    m.m_linsinv = 1.0f / p.linear_slope;
    m.m_minuslino = -p.linear_offset;
    m.log_side_break = p.log_side_break;
    return m;
}

static inline MVNT_inverse_m_params log_inverse_params(MVNT_LogParameters p) {
    MVNT_inverse_m_params m;
    m.m_m = p.lin_side_slope;
    m.m_b = p.lin_side_offset;
    m.m_klog = p.log_side_slope / p.log2_base;
    m.m_kb = p.log_side_offset;
    m.m_linb = p.lin_side_break;
    m.m_linearSlope = p.linear_slope;
    m.m_linearOffset = p.linear_offset;
    return m;
}

static inline float log_forward_channel(float x, MVNT_forward_m_params m) {
    if (x < m.log_side_break) {
        return (x + m.m_minuslino) * m.m_linsinv;
    }
    return (exp2((x + m.m_minuskb) * m.m_kinv) + m.m_minusb) * m.m_minv;
}

static inline float log_inverse_channel(float x, MVNT_inverse_m_params m) {
    if (x < m.m_linb) {
        return m.m_linearSlope * x + m.m_linearOffset;
    }
    return log2(fmax(FLT_MIN, x * m.m_m + m.m_b)) * m.m_klog + m.m_kb;
}

static inline float4 apply_log_forward(float4 c, MVNT_LogParameters p) {
    const MVNT_forward_m_params m = log_forward_params(p);
    return (float4)(log_forward_channel(c.x, m), log_forward_channel(c.y, m),
                    log_forward_channel(c.z, m), log_forward_channel(c.w, m));
}

static inline float4 apply_log_inverse(float4 c, MVNT_LogParameters p) {
    const MVNT_inverse_m_params m = log_inverse_params(p);
    return (float4)(log_inverse_channel(c.x, m), log_inverse_channel(c.y, m),
                    log_inverse_channel(c.z, m), log_inverse_channel(c.w, m));
}
