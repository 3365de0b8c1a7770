/*
 * Checks how a gate's window is measured and fitted to a target, against numbers worked out
 * beforehand. The tests build on each other: the window's extent serves as a target or image size
 * in the fit cases, and the fits found there return as end values of the sliders. Gates are picked
 * by index from gate_definitions(), and sizes travel in TextureDesc.
 */
#include "film/resources/gate_geometry.h"
#include "film/resources/gate_presets.h"

#include <gtest/gtest.h>

namespace {

using morvanta::gate_definitions;
using morvanta::TextureDesc;
using morvanta::states::Overscan;

TextureDesc desc(std::size_t width, std::size_t height) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    return d;
}

// The index ties these tests to the order of the gate table: a preset inserted earlier would put
// another gate under the expected numbers.
const morvanta::OverscanBundleDefinition& academy() {
    return gate_definitions()[4];
}

TEST(GateGeometry, CentreAndExtentOfTheAcademyWindow) {
    const auto c = morvanta::gate_centre(academy().gate_points);
    const auto e = morvanta::gate_extent(academy().gate_points);
    // The centre is a fraction of the image, here just right of the middle, while the extent is in
    // pixels.
    EXPECT_FLOAT_EQ(c(0), 2055.0f / 4096.0f);
    EXPECT_FLOAT_EQ(c(1), 0.5f);
    EXPECT_EQ(e(0), 2870.0f);
    EXPECT_EQ(e(1), 2154.0f);
}

TEST(GateGeometry, FitScales) {
    struct Case {
        std::size_t gate;
        TextureDesc target, image;
        float fit;
    };
    // Academy on 6000 x 4000: s1 = 1.4272 (the height decides), s2 = 1.0413. Super 8: s2 =
    // 1.1989 and s1 = 4096 / 2860 on a target of the frame's own shape. The worked example of
    // the overscan kernel: the window extent as target, the picture as image.
    const Case cases[] = {
        {4, desc(6000, 4000), desc(4096, 2254), 1.42718f * 1.04134f},
        {0, desc(4096, 2254), desc(4096, 2254), 4096.0f / 2860.0f * 1.19885f},
        {4, desc(6000, 4000), desc(2870, 2154), 1.04134f},
        {4, desc(2870, 2154), desc(6000, 4000), 2.17702f},
    };
    // In the third case the image equals the window, so the first factor is 1 and 1.04134 remains.
    // The fourth is 6000 / 2870 * 1.04134 = 2.17702.
    for (const auto& c : cases) {
        EXPECT_NEAR(morvanta::gate_fit_scale(gate_definitions()[c.gate], c.target, c.image), c.fit,
                    1e-4)
            << c.gate << " " << c.target.width;
    }
    EXPECT_NEAR(morvanta::gate_fit_scale(academy(), desc(6000, 4000), desc(4096, 2254)), 1.4862f,
                1e-4);
}

TEST(GateGeometry, ScaleAndLensZoomFollowTheirSliders) {
    Overscan record;
    const TextureDesc picture = desc(6000, 4000), window = desc(2870, 2154);
    struct Case {
        float scale, lens_zoom;
        float expected_scale, expected_zoom;
    };
    // The sliders run in opposite directions: scale reaches the fit 1.04134 at 100, while lens
    // zoom starts at 1 / 2.17702 = 0.45934 and reaches 1 at 100. The middle row expects the
    // halfway value of each.
    const Case cases[] = {
        {0, 100, 1.0f, 1.0f},
        {100, 0, 1.04134f, 0.45934f},
        {50, 50, 1.02067f, (1.0f + 0.45934f) / 2},
    };
    for (const auto& c : cases) {
        record.scale.value = c.scale;
        record.lens_zoom.value = c.lens_zoom;
        EXPECT_NEAR(morvanta::gate_scale(academy(), record, picture, window), c.expected_scale,
                    1e-5)
            << c.scale;
        EXPECT_NEAR(morvanta::lens_zoom_scale(academy(), record, window, picture), c.expected_zoom,
                    1e-5)
            << c.lens_zoom;
    }
}

TEST(GateGeometry, ImageDescriptors) {
    Overscan record;
    TextureDesc image = desc(4096, 2254);
    image.pixel_format = TextureDesc::PixelFormat::rgba16float;
    image.label = "gate";
    // A strip takes the target's height, its aspect kept.
    const TextureDesc strip =
        morvanta::gate_image_desc(academy(), record, desc(1000, 600), desc(791, 2254), true);
    // 791 * 600 / 2254 is 210.56, and the fraction is dropped.
    EXPECT_EQ(strip.width, 210u);
    EXPECT_EQ(strip.height, 600u);
    // A gate at scale 0 takes the target's width; the rest of the image's descriptor is kept.
    TextureDesc gate = morvanta::gate_image_desc(academy(), record, desc(4096, 3000), image, false);
    EXPECT_EQ(gate.width, 4096u);
    EXPECT_EQ(gate.height, 2254u);
    EXPECT_EQ(gate.pixel_format, TextureDesc::PixelFormat::rgba16float);
    EXPECT_EQ(gate.label, "gate");
    record.scale.value = 100;
    const float fit = morvanta::gate_fit_scale(academy(), desc(1000, 600), image);
    gate = morvanta::gate_image_desc(academy(), record, desc(1000, 600), image, false);
    // Sizes are truncated, so a different order of float operations could move an expected value
    // across a whole pixel.
    EXPECT_EQ(gate.width, static_cast<std::size_t>(fit * 1000.0f));
    EXPECT_EQ(gate.height, static_cast<std::size_t>(1000.0f / 4096.0f * 2254.0f * fit));
}

} // namespace
