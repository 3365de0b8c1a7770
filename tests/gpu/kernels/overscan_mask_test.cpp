// The mask hand-over between the film gate and its consumers: listener order, set_mask without
// notification, and the 1 x 1 placeholder a consumer binds without a mask.
#include "gpu/kernels/overscan_mask.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace morvanta::test {
namespace {

// Setting the mask and announcing it are separate steps: set_mask() only stores it, and the
// publisher walks listeners() itself when consumers should react.
TEST(OverscanMask, ListenersRunInRegistrationOrderOnlyWhenThePublisherCallsThem) {
    OverscanMask publisher;
    EXPECT_FALSE(publisher.get_mask());
    std::vector<int> calls;
    std::vector<std::shared_ptr<TextureHolder>> seen;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because it changes with each pass. The rest is captured
        // by reference, so the callbacks see the mask that is set later.
        publisher.add_listener([&, i] {
            calls.push_back(i);
            seen.push_back(publisher.get_mask());
        });
    }
    const std::shared_ptr<TextureHolder> mask = upload(Image(4, 4, {1.0f, 1.0f, 1.0f, 1.0f}));
    publisher.set_mask(mask);
    // Storing the mask has run no callback yet.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(publisher.get_mask(), mask);

    for (const OverscanMask::Listener& listener : publisher.listeners()) {
        listener();
    }
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
    // Each callback reads the mask at the moment it runs.
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<TextureHolder>>(3, mask)));
}

TEST(OverscanMask, AConsumerWithoutAMaskBindsAOnePixelTextureOfItsSourceFormat) {
    TextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    // A chosen format, so that the placeholder can be seen to take it from the source.
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const std::shared_ptr<TextureHolder> source = TextureHolder::Make(queue(), desc);

    // Passed by reference as the consumer's own slot: empty on entry, it receives the placeholder.
    std::shared_ptr<TextureHolder> held;
    const std::shared_ptr<TextureHolder> placeholder =
        OverscanMask::mask_or_placeholder(held, queue(), source, "test");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->get_width(), 1u);
    EXPECT_EQ(placeholder->get_height(), 1u);
    EXPECT_EQ(placeholder->get_desc().pixel_format, TextureDesc::PixelFormat::rgba16float);
    // Made once and kept.
    EXPECT_EQ(held, placeholder);
    // The slot is filled now, so the second call creates nothing and returns the same texture.
    EXPECT_EQ(OverscanMask::mask_or_placeholder(held, queue(), source, "test"), placeholder);

    std::shared_ptr<TextureHolder> given = upload(Image(2, 2));
    // A real mask is passed through whatever its size, and is not swapped for a placeholder.
    EXPECT_EQ(OverscanMask::mask_or_placeholder(given, queue(), source, "test"), given);

    std::shared_ptr<TextureHolder> none;
    // With neither a mask nor a source there is no format to copy, so the call throws.
    EXPECT_THROW(OverscanMask::mask_or_placeholder(none, queue(), nullptr, "test"),
                 std::runtime_error);
}

} // namespace
} // namespace morvanta::test
