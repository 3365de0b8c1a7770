// The stores and hosts the presets panel works with; the workspace hands over the editor's, tests
// their own. Every reference outlives the panel.
#pragma once

class EditorDocumentHost;
class PresetPreviewRenderer;
class PresetsManager;
class UIStateManager;

namespace commands {
class CommandManager;
}
namespace morvanta::platform {
class CoreAssetsManager;
}

struct PresetsPanelServices {
    UIStateManager& ui;
    PresetsManager& presets;
    commands::CommandManager& commands;
    morvanta::platform::CoreAssetsManager& films;
    EditorDocumentHost& document;
    // Renders the tiles' previews.
    PresetPreviewRenderer& previews;
};
