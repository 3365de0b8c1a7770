// The inspector under the image: the scopes with their mode combo and the pixel readout in the
// header. GUI thread.
#pragma once

#include "core/rx/disposable.h"
#include "ui/utility_tool.h"

class ComboBox;
class CommandBinder;
class InspectorHost;
class InspectorPanel;
class PixelInfoBar;

class InspectorUtility : public UtilityTool {
    Q_OBJECT

public:
    // The header's close button is bound to the inspector switch through `commands`.
    InspectorUtility(InspectorHost* host, CommandBinder* commands, QWidget* parent = nullptr);

    InspectorPanel* inspectorPanel() const { return m_panel; }
    ComboBox* modeComboBox() const { return m_modeCombo; }
    PixelInfoBar* pixelInfoBar() const { return m_infoBar; }
    // Owns the store subscriptions the workspace makes for the panel (the pixel probe).
    morvanta::rx::CompositeDisposable& subscriptions() { return m_subscriptions; }

private:
    morvanta::rx::CompositeDisposable m_subscriptions;
    InspectorPanel* m_panel = nullptr;
    ComboBox* m_modeCombo = nullptr;
    PixelInfoBar* m_infoBar = nullptr;
};
