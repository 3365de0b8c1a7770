// How a gate picture is fitted to a frame: the window's centre and extent in the gate's
// reference frame, the scale at which the window covers the frame, and the sizes to which gate
// and perforation pictures are resampled. Single precision, as the overscan kernel computes.
#pragma once

#include "core/states/overscan.h"
#include "core/states/vector_types.h"
#include "film/resources/overscan_bundle_definition.h"
#include "gpu/opencl/texture_desc.h"

#include <array>

namespace morvanta {

using GatePoints = std::array<math::float2, 5>;

// The window centre as a fraction of the reference frame.
math::float2 gate_centre(const GatePoints& points);
// The window's width and height in reference pixels.
math::float2 gate_extent(const GatePoints& points);

// The factor by which the window, with the image brought to the target's width, must grow to
// cover the target, times a margin for a window that is off-centre in its frame.
float gate_fit_scale(const OverscanBundleDefinition& definition, const TextureDesc& target,
                     const TextureDesc& image);
// The record's scale slider mapped onto [1, fit].
float gate_scale(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                 const TextureDesc& target, const TextureDesc& image);
// The record's lens zoom slider, read from its maximum end, mapped onto [1, min(fit, 1/fit)].
float lens_zoom_scale(const OverscanBundleDefinition& definition, const states::Overscan& overscan,
                      const TextureDesc& target, const TextureDesc& image);

// A copy of `image` resized: a perforation strip to the target's height with its aspect kept;
// a gate to the gate scale times the target's width, aspect kept.
TextureDesc gate_image_desc(const OverscanBundleDefinition& definition,
                            const states::Overscan& overscan, const TextureDesc& target,
                            const TextureDesc& image, bool perforation);

} // namespace morvanta
