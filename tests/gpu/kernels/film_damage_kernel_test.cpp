// The film damage kernel on the real device: the copies when nothing is drawn, the global values
// applied to each kind (count, opacity), kinds in order, a hostile amount held to its bound,
// and the gate's mask limiting the patches.
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/kernels/film_damage_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::test {
namespace {

using Texture = std::shared_ptr<TextureHolder>;
using Log = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A damage record with the repository's kinds, only those named enabled, no jitter.
State damage_state(std::initializer_list<const char*> enabled, float total = 0) {
    load_film_resources();
    State state;
    states::FilmDamage& damage = state.film_damage;
    damage.enabled = true;
    damage.amount_jitter = false;
    damage.total_amount.value = total;
    // The loop variable is a copy of the kind, so the edit takes effect only through
    // set_damage_type.
    for (states::PatchState kind : damage.damage_types()) {
        kind.enabled = std::find_if(enabled.begin(), enabled.end(),
                                    [&](const char* id) { return kind.id == id; }) != enabled.end();
        damage.set_damage_type(kind);
    }
    return state;
}

struct Rendered {
    Image image;
    Log log;
};

// Renders the frame into a new destination and returns the picture with the log of passes. Without
// a mask, set_overscan_mask is not called, and the check after process() expects the kernel's mask
// to be null.
Rendered run(const State& state, const Image& frame, const Texture& mask = nullptr) {
    const Texture destination = upload(Image(frame.width, frame.height));
    FilmDamageKernel kernel(queue(), state, upload(frame), destination, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    kernel.process();
    EXPECT_EQ(kernel.damage_mask, mask);
    return {download(destination), kernel.dispatch_log()};
}

TEST(FilmDamageKernel, CopiesTheSourceWhenNothingIsDrawn) {
    const Image frame = Image::noise(24, 16, 2);
    State disabled = damage_state({"dust"});
    disabled.film_damage.enabled = false;
    State unknown = damage_state({});
    // A copy of a real kind with only its id changed, so nothing but the id can be the reason it
    // is not drawn.
    states::PatchState stranger = unknown.film_damage.damage_types().front();
    stranger.id = "lint";
    stranger.enabled = true;
    unknown.film_damage.set_damage_type(stranger);
    const struct {
        const char* name;
        State state;
    } cases[] = {
        {"damage disabled", disabled},
        {"every kind disabled", damage_state({})},
        {"an id the repository does not know", unknown},
    };
    for (const auto& c : cases) {
        const Rendered r = run(c.state, frame);
        // Exact equality, since a copy must not alter a single value of the noise. The empty log
        // shows that no damage pass was recorded either.
        EXPECT_EQ(r.image.rgba, frame.rgba) << c.name;
        EXPECT_TRUE(r.log.empty()) << c.name;
    }
}

TEST(FilmDamageKernel, TotalAmountScalesEachKindsCount) {
    const Image frame(16, 16, {0.3f, 0.3f, 0.3f, 1});
    // The pass name carries the number of patches, so the scaled count can be read from the log: 4
    // * 0.5 = 2 patches give patch02.
    const struct {
        float total;
        const char* pass;
    } cases[] = {
        // Dust's amount of 4 times 0.5, 1 and 1.5.
        {-50, "kernel_morvanta_patch02_overlay"},
        {0, "kernel_morvanta_patch04_overlay"},
        {50, "kernel_morvanta_patch06_overlay"},
    };
    for (const auto& c : cases) {
        const Rendered r = run(damage_state({"dust"}, c.total), frame);
        ASSERT_EQ(r.log.size(), 1u) << c.total;
        EXPECT_EQ(r.log[0].first, "dust");
        EXPECT_EQ(r.log[0].second, std::vector<std::string>{c.pass}) << c.total;
    }
}

TEST(FilmDamageKernel, DrawsTheEnabledKindsInTheRecordsOrder) {
    // The kinds are named in the opposite order to the one expected, so the drawing order must
    // come from the record and not from this list.
    const Rendered r =
        run(damage_state({"scratches", "dust"}), Image(32, 32, {0.3f, 0.3f, 0.3f, 1}));
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0].first, "dust");
    EXPECT_EQ(r.log[1].first, "scratches");
}

TEST(FilmDamageKernel, AHostileAmountIsHeldToTheMostTheSlidersGive) {
    State state = damage_state({"hairs"}, 50);
    // Relies on hairs being the second kind in the record; it has to be the one enabled above, or
    // the huge amount would go to a kind that is not drawn.
    states::PatchState hairs = state.film_damage.damage_types()[1];
    hairs.amount.value = 1e9f;
    state.film_damage.set_damage_type(hairs);
    const auto start = std::chrono::steady_clock::now();
    const Rendered r = run(state, Image(8, 8));
    // Guards against a pass count that follows the amount of 1e9. The frame is only 8 by 8, so the
    // time goes with the number of passes, not the pixels.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].second.size(), 32u); // 192 patches, six a pass
}

TEST(FilmDamageKernel, OpacityZeroOrAClosedMaskLeavesThePicture) {
    const Image frame(32, 32, {0.4f, 0.4f, 0.4f, 1});
    State faded = damage_state({"dust", "hairs"}, 50);
    faded.film_damage.opacity.value = 0;
    const Rendered transparent = run(faded, frame);
    // Opacity 0 does not skip the work: both kinds still run, and their passes must leave the
    // pixels exactly as they were.
    EXPECT_EQ(transparent.log.size(), 2u);
    EXPECT_EQ(transparent.image.rgba, frame.rgba);

    State scaled = damage_state({"dust", "hairs"}, 50);
    for (states::PatchState kind : scaled.film_damage.damage_types()) {
        kind.extent = 32; // patches at their bank size on this small frame
        scaled.film_damage.set_damage_type(kind);
    }
    // Shows first that these settings do change the picture without a mask, so that the equality
    // under the closed mask below proves something.
    EXPECT_NE(run(scaled, frame).image.rgba, frame.rgba);
    // The mask is 4 by 4 over a 32 by 32 frame, so it also covers a mask smaller than the picture.
    const Texture closed = upload(Image(4, 4, {0, 0, 0, 0}));
    const Rendered masked = run(scaled, frame, closed);
    EXPECT_EQ(masked.log.size(), 2u);
    EXPECT_EQ(masked.image.rgba, frame.rgba);
}

} // namespace
} // namespace morvanta::test
