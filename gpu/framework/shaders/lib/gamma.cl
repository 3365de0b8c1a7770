// Gamma transfer curves on one channel: a linear toe below the break, a power curve above it.
// Forward decodes (encoded to linear), inverse encodes.

static inline float gamma_forward_channel(float x, MVNT_GammaParameters p) {
    if (x < p.lin_side_break) {
        return x * p.lin_side_coeff;
    }
    return p.lin_side_slope * mvnt_pow(x, p.base) - p.lin_side_offset;
}

static inline float gamma_inverse_channel(float x, MVNT_GammaParameters p) {
    if (x < p.gamma_side_break) {
        return x / p.lin_side_coeff;
    }
    return mvnt_pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}
