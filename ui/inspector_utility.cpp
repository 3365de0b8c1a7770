/*
 * Puts the scopes panel in the tool's body and the mode combo, pixel readout and close button to
 * work in its header. Mode changes flow both ways between combo and panel.
 */
#include "ui/inspector_utility.h"

#include "ui/combo_box.h"
#include "ui/command_binder.h"
#include "ui/icon_button.h"
#include "ui/inspector_panel.h"
#include "ui/pixel_info_bar.h"
#include "ui/utility_tool_body.h"
#include "ui/utility_tool_header.h"

#include <QHBoxLayout>
#include <QLabel>

InspectorUtility::InspectorUtility(InspectorHost* host, CommandBinder* commands, QWidget* parent)
    : UtilityTool(parent) {
    m_panel = new InspectorPanel(host, body());
    m_panel->setProperty("utilityToolBody", true);
    body()->layout()->addWidget(m_panel);
    header()->titleLabel()->hide();

    m_modeCombo = new ComboBox(header());
    m_modeCombo->setObjectName("InspectorModeComboBox");
    m_modeCombo->addItems({tr("Histogram"), tr("Waveform"), tr("Parade")});
    // Set before the connections below, so the initial selection triggers nothing.
    m_modeCombo->setCurrentIndex(m_panel->inspectorMode());
    header()->leftLayout()->insertWidget(0, m_modeCombo);
    // activated fires on user choices only, so the setCurrentIndex call in the handler below
    // cannot loop back into setInspectorMode.
    connect(m_modeCombo, &QComboBox::activated, m_panel, &InspectorPanel::setInspectorMode);
    connect(m_panel, &InspectorPanel::modeChanged, m_modeCombo, [this](int mode) {
        if (m_modeCombo->currentIndex() != mode) {
            m_modeCombo->setCurrentIndex(mode);
        }
    });

    m_infoBar = new PixelInfoBar(header());
    m_infoBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The gap takes index 1 first, so the bar lands after it at index 2.
    header()->mainLayout()->insertSpacing(1, 5);
    header()->mainLayout()->insertWidget(2, m_infoBar);

    // A click switches the inspector off exactly as the command does.
    commands->bindControl(header()->closeButton(), "ck.editor.view.SwitchInspector");
}
