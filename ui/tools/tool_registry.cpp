#include "ui/tools/tool_registry.h"

#include <algorithm>

namespace {

// Made on first use: the panels register during static initialisation, in no set order.
std::vector<ToolPanelEntry>& entries() {
    static std::vector<ToolPanelEntry> registered;
    return registered;
}

} // namespace

bool registerToolPanel(int place, Tool* (*make)(StylingCode, const ToolServices&)) {
    entries().push_back({place, make});
    return true;
}

std::vector<ToolPanelEntry> registeredToolPanels() {
    std::vector<ToolPanelEntry> sorted = entries();
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const ToolPanelEntry& a, const ToolPanelEntry& b) { return a.place < b.place; });
    return sorted;
}
