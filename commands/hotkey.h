// Hotkeys as the commands match them: a modifier mask kept from the modifier keys themselves, and
// a Qt key code that also matches its lower-case letter and the same physical key under the
// Russian layout. Display texts for tooltips and the shortcut sheet. GUI thread.
#pragma once

#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace commands {

// Modifier bits of Hotkey::mask.
inline constexpr int kCtrl = 1;
inline constexpr int kShift = 2;
inline constexpr int kAlt = 4;
inline constexpr int kMeta = 8;

struct Hotkey {
    int mask = 0; // only the low byte is used
    int key = 0;  // a Qt key code; 0 is no hotkey

    bool isSet() const { return key != 0; }
    bool matchesKey(int pressedKey) const;
    // The mask's modifiers are exactly the held ones.
    bool matchesModifiers(const std::set<int>& pressed) const;
    bool matchesPress(int pressedKey, const std::set<int>& pressed) const;
    // "Ctrl+Shift+Z"; empty when not set.
    std::string text() const;
    // One cap per modifier, then the key ("←" "↑" "→" "↓" for the arrows).
    QStringList keycaps() const;
};

// The bit a modifier key sets; nothing for any other key.
std::optional<int> modifierBitForKey(int key);
bool keyMatches(int hotkeyKey, int pressedKey);
// Latin letter key → the keys the same physical key gives under the Russian layout.
const std::unordered_map<int, std::vector<int>>& layoutAlternatives();

struct HotkeySheetRow {
    QStringList keys;
    std::string description;
    std::string id;
};

struct HotkeySheetGroup {
    std::string category;
    std::vector<HotkeySheetRow> rows;
};

// The fixed order of the shortcut sheet's groups; other categories follow in text order.
const std::vector<std::string>& hotkeySheetCategories();

} // namespace commands
