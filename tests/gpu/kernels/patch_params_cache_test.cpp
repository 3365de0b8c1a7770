// The frozen damage choices: the first value of a slot wins until a clear, and slots are told
// apart by the kind, the slot and the whole values of the three sliders that key them.
#include "gpu/kernels/patch_params_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvanta {
namespace {

using impl::patch_params_cache;
using states::PatchState;

// The parameters are the three sliders that take part in the key; the other sliders keep their
// defaults.
PatchState kind(float scale = 50, float size_balance = 50, float negative_balance = 0) {
    PatchState patch;
    patch.id = "dust";
    patch.scale.value = scale;
    patch.size_balance.value = size_balance;
    patch.negative_balance.value = negative_balance;
    return patch;
}

TEST(PatchParamsCache, TheFirstIndexOfASlotWinsUntilCleared) {
    const auto cache = std::make_shared<patch_params_cache>();
    // The call returns the value the slot holds afterwards, not the one offered: 7 fills the empty
    // slot, and the later offer of 2 gets 7 back until the clear.
    EXPECT_EQ(patch_params_cache::lock_patch_index(cache, 7, kind(), 3), 7);
    EXPECT_EQ(patch_params_cache::lock_patch_index(cache, 2, kind(), 3), 7);
    patch_params_cache::clear(cache);
    EXPECT_EQ(patch_params_cache::lock_patch_index(cache, 2, kind(), 3), 2);
}

TEST(PatchParamsCache, SlotsAreKeyedByKindIndexAndWholeSliderValues) {
    // Slider values are cut to whole numbers, not rounded, so 50.9 shares the slot of 50 while 51
    // has its own.
    const struct {
        const char* name;
        PatchState other;
        std::uint64_t index;
        bool same;
    } cases[] = {
        {"scale 50.9 is scale 50", kind(50.9f), 3, true},
        {"amount and opacity take no part",
         [] {
             PatchState p = kind();
             p.amount.value = 100;
             p.opacity.value = 10;
             p.chromaticity.value = 0;
             return p;
         }(),
         3, true},
        {"scale 51", kind(51), 3, false},
        {"another slot", kind(), 4, false},
        {"another kind",
         [] {
             PatchState p = kind();
             p.id = "hairs";
             return p;
         }(),
         3, false},
    };
    for (const auto& c : cases) {
        // Each case gets a new cache so that nothing locked by an earlier case can answer for it.
        const auto cache = std::make_shared<patch_params_cache>();
        patch_params_cache::lock_patch_index(cache, 7, kind(), 3);
        // The offer of 2 comes back as 7 if both keys meet in one slot, and as 2 if the second key
        // found its slot empty.
        EXPECT_EQ(patch_params_cache::lock_patch_index(cache, 2, c.other, c.index) == 7, c.same)
            << c.name;
    }
    // A sum of the slider values would give these two one slot.
    const auto cache = std::make_shared<patch_params_cache>();
    patch_params_cache::lock_patch_index(cache, 7, kind(50, 10, 0), 0);
    // These two kinds differ in two sliders at once, 10 and 0 against 0 and 1, and must still be
    // told apart.
    EXPECT_EQ(patch_params_cache::lock_patch_index(cache, 2, kind(50, 0, 1), 0), 2);
}

TEST(PatchParamsCache, ParametersLockPerSlotAndReturnWhenASliderComesBack) {
    const auto cache = std::make_shared<patch_params_cache>();
    patch_params_t first{};
    first.position[0] = 0.25f;
    // Setting a warp element as well shows that the whole record comes back, not just its
    // position.
    first.warp[8] = 1.0f;
    patch_params_t second{};
    second.position[0] = 0.75f;
    EXPECT_EQ(patch_params_cache::lock_patch_params(cache, first, kind(50), 0).position[0], 0.25f);
    EXPECT_EQ(patch_params_cache::lock_patch_params(cache, second, kind(51), 0).position[0], 0.75f);
    // Locking under scale 51 did not replace the record of scale 50, so going back to 50 returns
    // the first choices and ignores the ones offered now.
    const patch_params_t back = patch_params_cache::lock_patch_params(cache, second, kind(50), 0);
    EXPECT_EQ(back.position[0], 0.25f);
    EXPECT_EQ(back.warp[8], 1.0f);
}

TEST(PatchParamsCache, TheAccessorHandsOutOneCache) {
    EXPECT_TRUE(get_patch_params_cache());
    // Comparing the pointers checks for the same object. Choices locked through one call of the
    // accessor can only be found through another because of this.
    EXPECT_EQ(get_patch_params_cache(), get_patch_params_cache());
}

} // namespace
} // namespace morvanta
