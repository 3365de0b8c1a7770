// What the film grain and the scan grain take from the Grain record. Values that size a texture,
// set a radius or divide are brought back into the span their sliders' default ranges give, so a
// hostile preset renders instead of hanging or allocating without bound.
#pragma once

#include "core/states/grain.h"
#include "film/effects/grain/film_grain_kernel.h"

#include <memory>
#include <string>

namespace morvanta::grain {

// (value - min) / (max - min) + min; a range with equal ends gives min.
float position(const states::MappedValue& value);
// 0.2 + 0.68 p + 0.12 p^2 of the position.
float curve(const states::Cut& cut);

// "Size" as a position, 1 to 2.
float size_position(const states::Grain& grain);
// "Size" mapped, 1 to 2.5: the resampler's divisor.
float resample_scale(const states::Grain& grain);
// "Resolution" mapped, 0.1 to 16.
float resolution(const states::Grain& grain);
// "Amount" as a position, 0 to 1.
float amount_position(const states::Grain& grain);
// curve("Amount"), 0.2 to 1.
float amount_curve(const states::Grain& grain);
float cluster_size(const states::Grain& grain);
// Each side 256 to 8192 pixels: the grain texture is about the canvas's size.
states::Grain::CanvasSize canvas_size(const states::Grain& grain);

FilmGrainGenerator::Options generator_options(const states::Grain& grain);

// How many pixels either side of one `soften` reads for that radius and type.
int softening_reach(float r, int resolution_type);
// The softening to radius r of that type leaves every texel as it is.
bool softening_keeps_the_picture(float r, int resolution_type);
// A pooled texture like `like` holding the source softened to radius r: `OpticalResolution` for
// film type 0, otherwise `FastBlur`; a negative radius copies. A softening that keeps the picture
// hands back the source itself when it is a 2D texture of like's size other than `like`.
std::shared_ptr<TextureHolder> soften(const void* command_queue,
                                      const std::shared_ptr<TextureHolder>& source,
                                      const std::shared_ptr<TextureHolder>& like, float r,
                                      int resolution_type, bool wait_until_completed,
                                      const std::string& library_path);

} // namespace morvanta::grain
