// The film kernels' constants: the false-colour palette and its flat map, and the profile key
// with its start-up override, which refuses keys of the wrong size and never shows the bytes.
#include "gpu/kernels/film_constants.h"
#include "gpu/kernels/profile_key.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FalseColor, MapFlattensThePaletteDarkestFirst) {
    const std::vector<float> map = morvanta::false_color_map();
    // Sixteen entries of three floats each, flattened as red, green, blue.
    ASSERT_EQ(map.size(), 48u);
    EXPECT_EQ(std::vector<float>(map.begin(), map.begin() + 3),
              (std::vector<float>{0.28f, 0.16f, 0.31f}));
    EXPECT_EQ(std::vector<float>(map.end() - 3, map.end()),
              (std::vector<float>{0.80f, 0.10f, 0.05f}));
    const auto& palette = morvanta::false_color_palette();
    ASSERT_EQ(palette.size(), morvanta::kFalseColorEntries);
    // Entry i starts at 3 * i in the flat map, so this ties the map's order to the palette's,
    // beyond the ends checked above.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(map[3 * i + c], palette[i](c)) << "entry " << i;
        }
    }
    // A middle entry in place: entry 12 is the yellow (1.00, 0.97, 0.33).
    EXPECT_EQ(std::vector<float>(map.begin() + 36, map.begin() + 39),
              (std::vector<float>{1.00f, 0.97f, 0.33f}));
}

TEST(FilmConstants, DefaultFilmStockProfile) {
    EXPECT_EQ(morvanta::kDefaultFilmStockProfileId, "kodak-vision3-250d");
}

TEST(ProfileKey, IsTheBuiltInKeyUntilAValidOverrideReplacesIt) {
    // Copied before any override, as the reference for the comparisons and for putting the key
    // back at the end.
    const morvanta::ProfileKey built_in = morvanta::built_in_profile_key();
    ASSERT_EQ(built_in.size(), morvanta::kProfileKeySize);
    EXPECT_EQ(morvanta::profile_key(), built_in);

    struct Case {
        const char* name;
        morvanta::ProfileKey key;
    };
    const Case refused[] = {
        {"empty", {}},
        {"31 bytes", morvanta::ProfileKey(31, 0x41)},
        {"33 bytes", morvanta::ProfileKey(33, 0x41)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const morvanta::Error error = morvanta::set_profile_key(c.key);
        // A refusal is reported through the returned error with code 400; an accepted key returns
        // code 0.
        EXPECT_EQ(error.code.value(), 400);
        // The refused keys are filled with 0x41, the letter A, so a message that echoed them would
        // contain it. The message's own wording must therefore do without a capital A too.
        EXPECT_EQ(error.message().find('A'), std::string::npos) << "key bytes in the message";
        // A refused key leaves the current one in force.
        EXPECT_EQ(morvanta::profile_key(), built_in);
    }

    const morvanta::ProfileKey other(32, 0x5a);
    EXPECT_EQ(morvanta::set_profile_key(other).code.value(), 0);
    EXPECT_EQ(morvanta::profile_key(), other);
    // The override changes what profile_key() returns and leaves the built-in key as it was.
    EXPECT_EQ(morvanta::built_in_profile_key(), built_in);
    // The override outlasts the call that set it, so the built-in key is set again before the test
    // ends; otherwise later tests in this process would see the other key.
    EXPECT_EQ(morvanta::set_profile_key(built_in).code.value(), 0);
    EXPECT_EQ(morvanta::profile_key(), built_in);
}

} // namespace
