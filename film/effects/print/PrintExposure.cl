// The printing-light model of the print stage: per-stop power curves, interpolated between whole
// stops, with the optional range compression of a print film. Values are display-referred, [0, 1].
#pragma once

typedef enum { MVNT_ContrastPrintModel = 100, MVNT_NormalPrintModel = 200 } MVNT_PrintExposureModel;

// One curve: v maps to a * v^b + c.
typedef struct {
    float a, b, c;
} MVNT_PrintExposureWeightsType;

typedef struct {
    float exposure;
    bool print_film_emulation;
    MVNT_PrintExposureModel model;
} MVNT_PrintExposureSolver;

// Row i stands for an exposure of i - 3 whole stops.
__constant MVNT_PrintExposureWeightsType MVNT_PrintExposureContrastWeights[7] = {
    {0.6838f, 3.058f, 0.02276f}, {0.8579f, 2.281f, 0.02686f},  {0.9322f, 1.593f, 0.02472f},
    {0.9869f, 1.0f, 0.004725f},  {1.027f, 0.6384f, -0.03297f}, {1.066f, 0.4477f, -0.07084f},
    {1.22f, 0.2479f, -0.2258f}};
__constant MVNT_PrintExposureWeightsType MVNT_PrintExposureNormalWeights[7] = {
    {0.9647f, 2.609f, 0.02078f}, {0.9676f, 2.007f, 0.01665f},    {0.9751f, 1.532f, 0.01114f},
    {1.0f, 1.0f, 0.0f},          {0.9958f, 0.7448f, -0.002207f}, {1.024f, 0.485f, -0.03509f},
    {1.169f, 0.2702f, -0.174f}};
__constant MVNT_PrintExposureWeightsType MVNT_PrintExposureContrastFullRangeWeights[7] = {
    {0.6503f, 2.619f, 0.0f}, {0.8853f, 2.148f, 0.0f}, {0.9461f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.999f, 0.6845f, 0.0f}, {1.004f, 0.5129f, 0.0f}, {1.012f, 0.3574f, 0.0f}};
__constant MVNT_PrintExposureWeightsType MVNT_PrintExposureNormalFullRangeWeights[7] = {
    {0.9832f, 2.505f, 0.0f},  {0.9814f, 1.934f, 0.0f},  {0.9838f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.9939f, 0.7486f, 0.0f}, {0.9923f, 0.5206f, 0.0f}, {1.008f, 0.365f, 0.0f}};

// (scale loss, black lift) of a print film's range.
__constant float2 MVNT_PrintExposureProofWeights = (float2)(0.11403f, 0.0516f);

static inline MVNT_PrintExposureSolver make_print_exposure_solver(float e, bool p,
                                                                  MVNT_PrintExposureModel m) {
    MVNT_PrintExposureSolver solver;
    solver.exposure = e;
    solver.print_film_emulation = p;
    solver.model = m;
    return solver;
}

// Any model other than the contrast model reads the normal tables.
static inline MVNT_PrintExposureWeightsType get_print_exposure_coeff(MVNT_PrintExposureSolver s,
                                                                     int i) {
    const bool contrast = s.model == MVNT_ContrastPrintModel;
    if (s.print_film_emulation) {
        return contrast ? MVNT_PrintExposureContrastWeights[i] : MVNT_PrintExposureNormalWeights[i];
    }
    return contrast ? MVNT_PrintExposureContrastFullRangeWeights[i]
                    : MVNT_PrintExposureNormalFullRangeWeights[i];
}

static inline float print_exposure_curve(MVNT_PrintExposureWeightsType w, float v) {
    return w.a * mvnt_pow(v, w.b) + w.c;
}

static inline float solve_print_exposure_value(MVNT_PrintExposureSolver s, float v) {
    // Both rows stay inside the seven-row tables whatever exposure a stored preset carries.
    const float e = clamp(s.exposure, -3.0f, 3.0f);
    const int index = clamp((int)trunc(e) + 3, 0, 6);
    const int next = clamp(e >= 0.0f ? index + 1 : index - 1, 0, 6);
    const float f = 1.0f - (fabs(e) - trunc(fabs(e)));
    const float y1 = print_exposure_curve(get_print_exposure_coeff(s, index), v);
    const float y2 = print_exposure_curve(get_print_exposure_coeff(s, next), v);
    float result = y2 + (y1 - y2) * f;
    if (s.print_film_emulation) {
        result =
            result * (1.0f - MVNT_PrintExposureProofWeights.x) + MVNT_PrintExposureProofWeights.y;
    }
    return result;
}

static inline float print_exposure_value(float e, bool p, MVNT_PrintExposureModel m, float v) {
    return solve_print_exposure_value(make_print_exposure_solver(e, p, m), v);
}
