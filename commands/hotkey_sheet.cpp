/*
 * Buckets the eligible commands by category in a map, then empties that map one group at a time,
 * so a category taken in the fixed order cannot turn up again among the leftovers.
 */
#include "commands/hotkey_sheet.h"

#include <algorithm>
#include <map>

namespace commands {

std::vector<HotkeySheetGroup> buildHotkeySheetRows(const CommandMap& commands) {
    std::map<std::string, std::vector<std::pair<int, HotkeySheetRow>>> byCategory;
    for (const auto& [id, command] : commands) {
        const CommandDescriptor& d = command->descriptor();
        if (!d.hotkey.isSet() || d.description.empty()) {
            continue;
        }
        HotkeySheetRow row{d.hotkey.keycaps(), d.description, d.id};
        // The parts of sheetKeys replace only the last keycap: Ctrl, 1 with "1 - 9" becomes Ctrl,
        // 1, -, 9.
        if (!d.sheetKeys.empty()) {
            row.keys.removeLast();
            row.keys << QString::fromStdString(d.sheetKeys).split(' ', Qt::SkipEmptyParts);
        }
        byCategory[d.category].emplace_back(command->sequence(), std::move(row));
    }

    std::vector<HotkeySheetGroup> groups;
    const auto take = [&](const std::string& category) {
        // The category must be present: an absent key yields an empty node, which has no mapped().
        auto node = byCategory.extract(category);
        auto& pairs = node.mapped();
        // Commands with equal sequence numbers keep the order in which the command map listed
        // them.
        std::ranges::stable_sort(pairs, {}, &std::pair<int, HotkeySheetRow>::first);
        HotkeySheetGroup group{category, {}};
        for (auto& pair : pairs) {
            group.rows.push_back(std::move(pair.second));
        }
        groups.push_back(std::move(group));
    };
    for (const std::string& category : hotkeySheetCategories()) {
        if (byCategory.contains(category)) {
            take(category);
        }
    }
    // Each take() removes its category, which is what ends this loop.
    while (!byCategory.empty()) {
        take(byCategory.begin()->first);
    }
    return groups;
}

} // namespace commands
