/*
 * Wraps a HotkeySheetWidget in a titled, styled dialog. The groups go straight to the widget,
 * which does all the building and filtering.
 */
#include "ui/workspace/hotkey_sheet_dialog.h"

#include "app/style_sheet.h"
#include "ui/workspace/hotkey_sheet_widget.h"

#include <QVBoxLayout>

HotkeySheetDialog::HotkeySheetDialog(QWidget* parent,
                                     const std::vector<commands::HotkeySheetGroup>& groups)
    : QDialog(parent)
    , m_sheet(new HotkeySheetWidget(this, groups)) {
    setWindowTitle("Keyboard Shortcuts");
    setObjectName("HotkeySheetDialog");
    setStyleSheet(sharedStyleSheet());
    setProperty("utilityToolBody", true);
    resize(540, 640);
    // The sheet scrolls vertically, so the dialog may shrink below its opening size.
    setMinimumSize(420, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_sheet);
}
