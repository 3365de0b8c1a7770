// The modal window around the keyboard shortcut sheet. GUI thread.
#pragma once

#include <QDialog>

class HotkeySheetWidget;

class HotkeySheetDialog : public QDialog {
    Q_OBJECT

public:
    // `registered` as for HotkeySheetWidget.
    explicit HotkeySheetDialog(QWidget* parent = nullptr, bool registered = true);

    HotkeySheetWidget* sheet() const { return m_sheet; }

private:
    HotkeySheetWidget* m_sheet = nullptr;
};
