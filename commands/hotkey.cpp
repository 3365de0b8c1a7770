/*
 * Decides whether a pressed key and the held modifiers fit a hotkey, and spells hotkeys for
 * display. A press must pass both the key test, which tolerates lower case and the Russian layout,
 * and an exact modifier test on bits from modifierBitForKey. Both display forms walk one name
 * table, so they show modifiers in the same order.
 */
#include "commands/hotkey.h"

#include <QKeySequence>

namespace commands {
namespace {

QString portableKeyText(int key) {
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// In the order the texts show them.
struct ModifierName {
    int bit;
    const char* name;
};
// Array order, not bit value, decides the display: mask 3 with Z reads "Ctrl+Shift+Z".
constexpr ModifierName kModifierNames[] = {
    {kMeta, "Win"}, {kCtrl, "Ctrl"}, {kAlt, "Alt"}, {kShift, "Shift"}};

} // namespace

std::optional<int> modifierBitForKey(int key) {
    switch (key) {
    case Qt::Key_Control:
        return kCtrl;
    case Qt::Key_Shift:
        return kShift;
    case Qt::Key_Alt:
        return kAlt;
    case Qt::Key_Meta:
        return kMeta;
    default:
        return std::nullopt;
    }
}

// Letters without an entry match only their own code and its lower case, so a hotkey on a new
// letter needs a line here to work under the Russian layout.
const std::unordered_map<int, std::vector<int>>& layoutAlternatives() {
    static const std::unordered_map<int, std::vector<int>> table{
        {Qt::Key_Q, {0x419}}, {Qt::Key_W, {0x426}}, {Qt::Key_R, {0x41A}}, {Qt::Key_A, {0x424}},
        {Qt::Key_Z, {0x42F}}, {Qt::Key_L, {0x414}}, {Qt::Key_U, {0x413}}, {Qt::Key_I, {0x428}},
        {Qt::Key_S, {0x42B}}, {Qt::Key_C, {0x421}}, {Qt::Key_V, {0x41C}}, {Qt::Key_E, {0x423}},
        {Qt::Key_F, {0x410}},
    };
    return table;
}

bool keyMatches(int hotkeyKey, int pressedKey) {
    if (pressedKey == hotkeyKey) {
        return true;
    }
    // Qt letter codes are upper-case ASCII: 'r' is 114, and 114 - 32 = 82 is Qt::Key_R. The range
    // check keeps '{' (123) from matching '[' (91).
    if (pressedKey >= 'a' && pressedKey <= 'z' && pressedKey - 32 == hotkeyKey) {
        return true;
    }
    const auto& alternatives = layoutAlternatives();
    const auto it = alternatives.find(hotkeyKey);
    return it != alternatives.end() &&
           std::ranges::find(it->second, pressedKey) != it->second.end();
}

bool Hotkey::matchesKey(int pressedKey) const {
    return keyMatches(key, pressedKey);
}

bool Hotkey::matchesModifiers(const std::set<int>& pressed) const {
    std::set<int> wanted;
    for (const int bit : {kCtrl, kShift, kAlt, kMeta}) {
        if (mask & bit) {
            wanted.insert(bit);
        }
    }
    // Equality, not inclusion: mask 3 wants {1, 2}, so holding {1, 2, 4} fails, and mask 0 needs
    // an empty set.
    return wanted == pressed;
}

bool Hotkey::matchesPress(int pressedKey, const std::set<int>& pressed) const {
    return matchesKey(pressedKey) && matchesModifiers(pressed);
}

std::string Hotkey::text() const {
    // Tested on the key alone, so a mask without a key gives no dangling "Ctrl+".
    if (!isSet()) {
        return {};
    }
    QString text;
    for (const auto& modifier : kModifierNames) {
        if (mask & modifier.bit) {
            text += QString(modifier.name) + "+";
        }
    }
    return (text + portableKeyText(key)).toStdString();
}

QStringList Hotkey::keycaps() const {
    if (!isSet()) {
        return {};
    }
    QStringList caps;
    for (const auto& modifier : kModifierNames) {
        if (mask & modifier.bit) {
            caps << modifier.name;
        }
    }
    // Arrows become glyphs only here; text() keeps Qt's portable names for them.
    switch (key) {
    case Qt::Key_Left:
        caps << QString::fromUtf8("←");
        break;
    case Qt::Key_Up:
        caps << QString::fromUtf8("↑");
        break;
    case Qt::Key_Right:
        caps << QString::fromUtf8("→");
        break;
    case Qt::Key_Down:
        caps << QString::fromUtf8("↓");
        break;
    default:
        caps << portableKeyText(key);
    }
    return caps;
}

const std::vector<std::string>& hotkeySheetCategories() {
    static const std::vector<std::string> categories{"Global",           "Browser",
                                                     "Browser — Rating", "Fullscreen Preview",
                                                     "Editor",           "Editor — Film Presets",
                                                     "Editor — Crop",    "Variants"};
    return categories;
}

} // namespace commands
