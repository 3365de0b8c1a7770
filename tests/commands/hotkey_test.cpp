/*
 * Pins down how a hotkey is matched against a pressed key and the held modifiers, and how it is
 * spelled for display, using tables of cases and direct checks without a window or event loop.
 */
#include "commands/hotkey.h"

#include <gtest/gtest.h>

namespace {

using commands::Hotkey;

TEST(Hotkey, KeysMatchTheirLetterCaseAndTheRussianLayout) {
    const struct {
        int hotkey;
        int pressed;
        bool matches;
    } cases[] = {
        {Qt::Key_Z, Qt::Key_Z, true},
        {Qt::Key_Z, 'z', true},
        {Qt::Key_Z, 1071, true},
        {Qt::Key_R, 0x41A, true},
        {Qt::Key_F, 0x410, true},
        {Qt::Key_Z, 0x42F + 32, false},
        {Qt::Key_T, 0x415, false},
        {Qt::Key_Z, Qt::Key_X, false},
        {Qt::Key_Space, Qt::Key_Space, true},
        {Qt::Key_A, 'b', false},
    };
    // Case folding is one-sided: 'z' matches Key_Z, but of the Cyrillic codes only the capital
    // does, so 1071 (0x42F) passes and 0x42F + 32 fails.
    for (const auto& c : cases) {
        EXPECT_EQ(commands::keyMatches(c.hotkey, c.pressed), c.matches)
            << c.hotkey << " / " << c.pressed;
    }
    // Pins the table's size, so adding or dropping an alternative has to change this number too.
    EXPECT_EQ(commands::layoutAlternatives().size(), 13u);
}

TEST(Hotkey, ModifiersMustBeExactlyTheHeldOnes) {
    const Hotkey undo{commands::kCtrl, Qt::Key_Z};
    const Hotkey reset{0, Qt::Key_R};
    EXPECT_TRUE(undo.matchesModifiers({commands::kCtrl}));
    // Equality, not a subset test: otherwise Ctrl+Shift+Z would also trigger the Ctrl+Z hotkey.
    EXPECT_FALSE(undo.matchesModifiers({commands::kCtrl, commands::kShift}));
    EXPECT_FALSE(undo.matchesModifiers({}));
    EXPECT_TRUE(reset.matchesModifiers({}));
    EXPECT_FALSE(reset.matchesModifiers({commands::kAlt}));
    EXPECT_EQ(commands::modifierBitForKey(Qt::Key_Meta), commands::kMeta);
    EXPECT_EQ(commands::modifierBitForKey(Qt::Key_Z), std::nullopt);
}

TEST(Hotkey, TextsForTooltipsAndTheSheet) {
    const struct {
        Hotkey hotkey;
        std::string text;
        QStringList caps;
    } cases[] = {
        {{commands::kCtrl | commands::kShift, Qt::Key_Z}, "Ctrl+Shift+Z", {"Ctrl", "Shift", "Z"}},
        {{0, Qt::Key_R}, "R", {"R"}},
        {{0, Qt::Key_Escape}, "Esc", {"Esc"}},
        {{commands::kMeta | commands::kAlt | commands::kCtrl, Qt::Key_S},
         "Win+Ctrl+Alt+S",
         {"Win", "Ctrl", "Alt", "S"}},
        {{0, Qt::Key_Down}, "Down", {"↓"}},
        {{commands::kCtrl, 0}, "", {}},
    };
    // Win, Ctrl, Alt come out in that order however the bits were combined, and a hotkey with key
    // 0 gives no text or caps even with Ctrl set.
    for (const auto& c : cases) {
        EXPECT_EQ(c.hotkey.text(), c.text);
        EXPECT_EQ(c.hotkey.keycaps(), c.caps) << c.text;
    }
}

} // namespace
