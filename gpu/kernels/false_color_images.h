// The false-colour legend pictures: the grey ramp bar (cache id 3) and the scale with its ticks
// and labels (cache id 2), the same 3840 x 2160 picture for every size class.
#pragma once

#include "gpu/kernels/overlay_image_cache.h"

namespace morvanta::overlay {

class false_color_gradient_image : public image_cache {
public:
    false_color_gradient_image();
    const std::vector<Entry>& images() const override;
};

class false_color_scale_image : public image_cache {
public:
    false_color_scale_image();
    const std::vector<Entry>& images() const override;
};

// Made on first use, from any thread.
false_color_gradient_image& false_color_gradient_image_instance();
false_color_scale_image& false_color_scale_image_instance();

} // namespace morvanta::overlay
