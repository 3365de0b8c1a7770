/*
 * Feeds two image caches with the legend pictures built into the program and gives out one shared
 * instance of each. The lists pass on pointers to the picture bytes.
 */
#include "gpu/kernels/false_color_images.h"

#include "gpu/kernels/legend_image_data.h"

#include <span>

namespace morvanta::overlay {

namespace {

// The three entries differ only in class number and name: "falsecolor_scale" gives 0 with
// "falsecolor_scale_1k", 1 with "falsecolor_scale_4k" and 2 with "falsecolor_scale_8k", all on the
// same bytes.
std::vector<image_cache::Entry> entries(const char* name, std::span<const std::uint8_t> png) {
    std::vector<image_cache::Entry> list;
    const char* const classes[3] = {"_1k", "_4k", "_8k"};
    for (int i = 0; i < 3; ++i) {
        list.push_back({i, std::string(name) + classes[i], png.data(), png.size()});
    }
    return list;
}

} // namespace

false_color_gradient_image::false_color_gradient_image()
    : image_cache(3) {}

const std::vector<image_cache::Entry>& false_color_gradient_image::images() const {
    // Static because a reference is returned, which must stay valid after the call.
    static const std::vector<Entry> list =
        entries("falsecolor_gradient", impl::legend_gradient_png());
    return list;
}

false_color_scale_image::false_color_scale_image()
    : image_cache(2) {}

const std::vector<image_cache::Entry>& false_color_scale_image::images() const {
    static const std::vector<Entry> list = entries("falsecolor_scale", impl::legend_scale_png());
    return list;
}

false_color_gradient_image& false_color_gradient_image_instance() {
    static false_color_gradient_image cache;
    return cache;
}

false_color_scale_image& false_color_scale_image_instance() {
    static false_color_scale_image cache;
    return cache;
}

} // namespace morvanta::overlay
