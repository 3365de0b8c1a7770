// What the tool panels work with: the document's edit manager (its emissions and setters), the
// UI state store (fold states, locks) and the catalogue the default look is bound over. The
// workspace hands over the editor's, tests their own; every reference outlives the panels.
#pragma once

#include "core/states/state.h"

class EditManager;
class UIStateManager;

struct ToolServices {
    EditManager& edits;
    UIStateManager& ui;
    const morvanta::states::ProfileCatalog& catalogue;

    // The application's default look, where the panels take ranges, defaults and resets from.
    morvanta::State defaultState() const {
        morvanta::State state;
        return morvanta::make_default_state(state, catalogue);
    }
};
