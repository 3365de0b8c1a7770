// The print stage: renders the print transform (printing light, paper contrast, colour density)
// into a 3D LUT once per state, and applies that LUT to every pixel faded in by an opacity.
#include "film/effects/print/PrintContrast.cl"
#include "film/effects/print/PrintExposure.cl"

// Positive d pushes the components away from the largest one, negative d pulls them toward it.
static inline float4 print_color_density(float4 colour, float d) {
    const float l = lum(colour.xyz);
    const float m = max(max(colour.x, colour.y), colour.z);
    const float t = (m - l) * (-d);
    return (float4)(clamp(colour.xyz + (m - colour.xyz) * t, 0.0f, 1.0f), colour.w);
}

__kernel void kernel_film_print_lut(texture3d_r source, texture3d_w destination,
                                    float effective_exposure, uint print_film_emulation,
                                    float effective_contrast, float print_density,
                                    float color_density, MVNT_PrintExposureModel model) {
    Texel3d texel;
    texel.gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    texel.size = get_texture_dim(destination).xyz;
    if (!get_texel_boundary(texel)) {
        return;
    }
    float4 colour = read_image(source, texel.gid);
    const MVNT_PrintExposureSolver exposure =
        make_print_exposure_solver(effective_exposure, print_film_emulation != 0u, model);
    const float3 exposed = (float3)(solve_print_exposure_value(exposure, colour.x),
                                    solve_print_exposure_value(exposure, colour.y),
                                    solve_print_exposure_value(exposure, colour.z));
    colour = blend(colour, (float4)(exposed, 1.0f), MVNT_Normal, 1.0f);
    const MVNT_PrintContrastSolver contrast =
        make_print_contrast_solver(effective_contrast, print_density);
    colour.xyz = (float3)(solve_print_contrast_value(contrast, colour.x),
                          solve_print_contrast_value(contrast, colour.y),
                          solve_print_contrast_value(contrast, colour.z));
    write_image(destination, print_color_density(colour, color_density), texel.gid);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), so the
// LUT's coordinates are worked out in vectors for all sixteen. Components outside [0, 1] reach
// the LUT mirrored, as its sampler addresses it.
#define FILM_PRINT_TEXELS 16

__kernel void kernel_film_print(texture2d_r source, texture2d_w destination, texture3d_r DLut,
                                float opacity) {
    const int2 size = get_texture_dim(destination);
    const int2 gid = (int2)(get_global_id(0) * FILM_PRINT_TEXELS, get_global_id(1));
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    // Past the right edge the last texel is repeated and not written.
    float4 colour[FILM_PRINT_TEXELS];
    resampled_run16(source, size, gid, colour);
    float4 result[FILM_PRINT_TEXELS];
    sample_texture16(DLut, MVNT_SAMPLER_FILTERED, colour, result);
    for (int k = 0; k < FILM_PRINT_TEXELS; ++k) {
        const float4 mixed = colour[k] + (result[k] - colour[k]) * opacity;
        result[k] = (float4)(mixed.xyz, colour[k].w);
    }
    write_image16(destination, result, gid);
}
