/*
 * Checks the repository of patch kinds: its definitions, the lookup by key and by type, refilling,
 * and the order in which pictures come out. Expected keys are hashed from the plain ids, so the
 * tests also fix how a key is formed. The shared repository is only read; tests that refill or
 * choose a seed make their own. The seed test flattens a whole repository into one list of file
 * hashes, which lets two repositories be compared in one step.
 */
#include "film/resources/patch_repo.h"

#include "core/states/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvanta::get_bundle;
using morvanta::patch_keys_of_types;
using morvanta::patch_repo;
using morvanta::states::MappedValue;
using morvanta::states::PatchState;

// Keeps the order of the ids, because the tests compare key lists place by place.
std::vector<std::uint64_t> keys(std::initializer_list<const char*> ids) {
    std::vector<std::uint64_t> out;
    for (const char* id : ids) {
        out.push_back(morvanta::fnv1a_64(id));
    }
    return out;
}

// Compares the members one at a time, so a failure shows which one is wrong, with the kind's id as
// the label.
void expect_slider(const MappedValue& actual, const MappedValue& expected, const char* what) {
    EXPECT_EQ(actual.value, expected.value) << what;
    EXPECT_EQ(actual.min, expected.min) << what;
    EXPECT_EQ(actual.max, expected.max) << what;
    EXPECT_EQ(actual.lo, expected.lo) << what;
    EXPECT_EQ(actual.hi, expected.hi) << what;
}

TEST(PatchRepo, HoldsTheThreeKindsInOrderWithTheirDefinitions) {
    struct Case {
        const char* name;
        const char* id;
        float amount;
        float size_balance;
        MappedValue scale;
        // One flag stands for two settings: dust and hairs have both warp and rotate on, and
        // scratches have both off.
        bool warp_and_rotate;
    };
    const Case cases[] = {
        {"Dust", "dust", 4, 50, {50, 0, 100, 0, 2}, true},
        {"Hairs", "hairs", 4, 50, {50, 0, 100, 0, 2}, true},
        {"Scratches", "scratches", 2, 25, {20, 0, 100, 0, 1}, false},
    };
    const auto& repo = *patch_repo();
    ASSERT_EQ(patch_keys_of_types(repo, {}), keys({"dust", "hairs", "scratches"}));
    for (const auto& c : cases) {
        const auto& bundle = get_bundle(repo, morvanta::fnv1a_64(c.id));
        ASSERT_TRUE(bundle) << c.id;
        const PatchState& kind = bundle->definition();
        EXPECT_EQ(kind.name, c.name);
        EXPECT_EQ(kind.id, c.id);
        EXPECT_TRUE(kind.enabled) << c.id;
        EXPECT_EQ(kind.amount_factor, 1.0f) << c.id;
        EXPECT_EQ(kind.extent, 3840) << c.id;
        EXPECT_TRUE(kind.scale_vertical && kind.scale_horizontal) << c.id;
        EXPECT_EQ(kind.warp, c.warp_and_rotate) << c.id;
        EXPECT_EQ(kind.rotate, c.warp_and_rotate) << c.id;
        expect_slider(kind.amount, {c.amount, 0, 128, 0, 128}, c.id);
        expect_slider(kind.negative_balance, {0, 0, 100, 0, 1}, c.id);
        expect_slider(kind.size_balance, {c.size_balance, 0, 100, 0, 1}, c.id);
        expect_slider(kind.opacity, {100, 0, 100, 0, 1}, c.id);
        expect_slider(kind.scale, c.scale, c.id);
        expect_slider(kind.chromaticity, {100, 0, 100, 0, 1}, c.id);
        EXPECT_EQ(bundle->types(), (std::vector<std::int32_t>{0, 1})) << c.id;
    }
}

TEST(PatchRepo, AMissingKeyGivesAnEmptyPointerAndChangesNothing) {
    const auto& repo = *patch_repo();
    EXPECT_FALSE(get_bundle(repo, 0));
    // Dust with a capital is the kind's display name. Keys are hashed from the id with its case
    // kept, so the name finds nothing.
    EXPECT_FALSE(get_bundle(repo, morvanta::fnv1a_64("Dust")));
    EXPECT_EQ(repo.keys.size(), 3u);
    EXPECT_EQ(repo.bundles.size(), 3u);
}

TEST(PatchRepo, KeysOfTypes) {
    struct Case {
        std::vector<std::int32_t> types;
        std::vector<std::uint64_t> keys;
    };
    const auto all = keys({"dust", "hairs", "scratches"});
    // An empty list means no filter. A type that no kind has adds nothing, so {7, 0} gives the
    // same keys as {0}, while {7} alone gives an empty list and not all of them.
    const Case cases[] = {
        {{}, all},     {{1}, all}, {{0, 1}, all}, // each key once, however many types it shares
        {{7, 0}, all}, {{7}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patch_keys_of_types(*patch_repo(), c.types), c.keys) << c.types.size();
    }
}

TEST(PatchRepo, RefillingReplacesRatherThanAdds) {
    auto repo = morvanta::make_patch_repo();
    // Taken by value so that the test keeps its own hold on the old bundle. A reference into the
    // repository could show the new bundle after the refill, and the comparison below would mean
    // nothing.
    const auto first = get_bundle(*repo, morvanta::fnv1a_64("hairs"));
    EXPECT_EQ(morvanta::fill_patch_repo(*repo), 3u);
    EXPECT_EQ(repo->keys, keys({"dust", "hairs", "scratches"}));
    const auto& second = get_bundle(*repo, morvanta::fnv1a_64("hairs"));
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->definition().name, "Hairs"); // an earlier bundle lives on while held
}

// The pictures (by their files' hashes) of every class of every kind, in the order draws pick
// them.
std::vector<std::uint64_t> picture_order(const morvanta::impl::patch_repo_impl& repo) {
    // Kinds follow the key list, then their sizes, then the index within the class, so a change at
    // any of these levels changes the result.
    std::vector<std::uint64_t> order;
    for (const std::uint64_t key : repo.keys) {
        const auto& bundle = get_bundle(repo, key);
        for (const std::uint64_t size : bundle->sizes()) {
            for (std::uint64_t i = 0; i < bundle->image_count(size); ++i) {
                const std::vector<std::uint8_t>& file = bundle->get_image(size, i)->data;
                // The view is given its length because a PNG file contains zero bytes, at which a
                // plain C string would end.
                order.push_back(morvanta::fnv1a_64(
                    std::string_view(reinterpret_cast<const char*>(file.data()), file.size())));
            }
        }
    }
    return order;
}

// A seed orders the pictures alike in every repository made with it, and differently from
// another seed.
TEST(PatchRepo, ASeedFixesThePicturesOrder) {
    const auto order = picture_order(*morvanta::make_patch_repo(7));
    // Empty lists would be equal for every seed, and very short ones could agree by chance. The
    // built-in kinds give 4 x 200 + 3 x 200 + 4 x 50 = 1600 entries.
    ASSERT_GT(order.size(), 3u);
    // A second repository is built with the same seed, so the order has to come from the seed and
    // not from anything carried over from the first.
    EXPECT_EQ(picture_order(*morvanta::make_patch_repo(7)), order);
    EXPECT_NE(picture_order(*morvanta::make_patch_repo(8)), order);
}

} // namespace
