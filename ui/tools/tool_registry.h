// The panels of the tools column. Each panel's source registers it with its place in the column,
// so a new panel is its own file pair and no list elsewhere names it.
#pragma once

#include "ui/tools/tool_header.h"
#include "ui/tools/tool_services.h"

#include <vector>

class Tool;

struct ToolPanelEntry {
    // Its place in the column, top first.
    int place;
    // A new panel without a parent, before `setup`.
    Tool* (*make)(StylingCode styling, const ToolServices& services);
};

// From the registering source's static initialisation; true, so that it can initialise a flag.
bool registerToolPanel(int place, Tool* (*make)(StylingCode, const ToolServices&));

// Every registered panel by place.
std::vector<ToolPanelEntry> registeredToolPanels();

// The factory a panel registers: `registerToolPanel(place, makeToolPanel<ThePanel>)`.
template <class Panel>
Tool* makeToolPanel(StylingCode styling, const ToolServices& services) {
    return new Panel(styling, services);
}
