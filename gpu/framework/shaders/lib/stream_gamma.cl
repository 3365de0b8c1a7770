// The gamma curves of gamma.cl on all four components.

static inline float4 apply_gamma_forward(float4 c, MVNT_GammaParameters p) {
    return (float4)(gamma_forward_channel(c.x, p), gamma_forward_channel(c.y, p),
                    gamma_forward_channel(c.z, p), gamma_forward_channel(c.w, p));
}

static inline float4 apply_gamma_inverse(float4 c, MVNT_GammaParameters p) {
    return (float4)(gamma_inverse_channel(c.x, p), gamma_inverse_channel(c.y, p),
                    gamma_inverse_channel(c.z, p), gamma_inverse_channel(c.w, p));
}
