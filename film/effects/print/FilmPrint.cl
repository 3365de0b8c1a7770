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
    MVNT_CELL_OR_RETURN(texel, get_texture_dim(destination).xyz);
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

// The per-texel form of the print's application, the reference of its runs.
static inline float4 film_print_texel(texture2d_r source, int2 size, int2 gid, texture3d_r DLut,
                                      float opacity) {
    const float4 colour = sampled_color(source, size, gid);
    const float4 printed = read_image(DLut, colour.xyz);
    return (float4)(colour.xyz + (printed.xyz - colour.xyz) * opacity, colour.w);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), one
// channel of the sixteen to a vector. Components outside [0, 1] reach the LUT mirrored, as its
// sampler addresses it. Flattened: the run helpers return structures, which the device would
// otherwise keep in memory for every work-item of a group.
#define FILM_PRINT_TEXELS 16

__kernel __attribute__((flatten)) void
kernel_film_print(texture2d_r source, texture2d_w destination, texture3d_r DLut, float opacity) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, FILM_PRINT_TEXELS, destination);
    // Past the right edge the last texel is repeated and not written.
    Texels16 c = texels16_resampled(source, size, x0, y);
    // At no opacity (the print's sliders at rest) a buffer's reads, always finite, would add only
    // a signed zero, or NaN to a non-finite channel, as zero weight on the channel itself does.
    // An image's sampler may read NaN in every channel for a NaN coordinate: it reads.
    float16 r = (float16)(0.0f), g = r, b = r;
#ifdef MVNT_TEXTURE_BUFFERS
    const bool read = opacity != 0.0f;
#else
    const bool read = true;
#endif
    if (read) {
        sample_texture16_filtered(DLut, c.x, c.y, c.z, &r, &g, &b);
    }
    c.x += (r - c.x) * opacity;
    c.y += (g - c.y) * opacity;
    c.z += (b - c.z) * opacity;
    const Texels16Run run = {0, rgba32f_run16(destination, size, x0, y)};
    texels16_write(destination, c, size, x0, y, run);
}
