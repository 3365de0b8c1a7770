// What the tool panels work with: the document's edit manager (its emissions and setters), the
// UI state store (fold states, locks) and the film catalogue (the film and print media lists,
// and the binding of the default look). The workspace hands over the editor's, tests their own;
// every reference outlives the panels.
#pragma once

#include "core/states/state.h"
#include "platform/core_assets_manager.h"

class EditManager;
class IccProfileManager;
class UIStateManager;

struct ToolServices {
    EditManager& edits;
    UIStateManager& ui;
    morvanta::platform::CoreAssetsManager& catalogue;
    IccProfileManager& profiles;

    // The application's default look, where the panels take ranges, defaults and resets from.
    morvanta::State defaultState() const {
        morvanta::State state;
        return morvanta::make_default_state(state, catalogue);
    }
};
