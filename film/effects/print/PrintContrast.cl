// The paper-contrast model of the print stage: a stretch or flattening about mid-grey, damped
// toward the ends of the range by the print density. Values are display-referred, [0, 1].
#pragma once

typedef struct {
    float contrast;
    float print_density;
} MVNT_PrintContrastSolver;

// Raising contrast acts twice as strongly as lowering it.
static inline MVNT_PrintContrastSolver make_print_contrast_solver(float c, float p) {
    MVNT_PrintContrastSolver solver;
    solver.contrast = c > 0.0f ? 2.0f * c : c;
    solver.print_density = p;
    return solver;
}

static inline float _MVNT_HighContrastValue_(float v, float c, float pd) {
    const float w = (v - 0.5f) * (c + 1.0f) + 0.5f;
    if (w < 0.5f) {
        return v + (w - v) * mvnt_pow(v, 1.0f / pd);
    }
    return v + (w - v) * mvnt_pow(1.0f - v, 1.0f / pd);
}

static inline float _MVNT_LowContrastValue_(float v, float c, float pd) {
    float r = mvnt_pow(v, 1.0f / pd);
    r = (r - c) / ((1.0f - c) - c);
    return v + (r - v) * fabs(c);
}

static inline float solve_print_contrast_value(MVNT_PrintContrastSolver s, float v) {
    const float w = s.contrast >= 0.0f ? _MVNT_HighContrastValue_(v, s.contrast, s.print_density)
                                       : _MVNT_LowContrastValue_(v, s.contrast, s.print_density);
    return clamp(w, 0.0f, 1.0f);
}

static inline float print_contrast_value(float c, float p, float v) {
    return solve_print_contrast_value(make_print_contrast_solver(c, p), v);
}
