// The modal window around the keyboard shortcut sheet. GUI thread.
#pragma once

#include <QDialog>

class HotkeySheetWidget;

class HotkeySheetDialog : public QDialog {
    Q_OBJECT

public:
    explicit HotkeySheetDialog(QWidget* parent = nullptr);

    HotkeySheetWidget* sheet() const { return m_sheet; }

private:
    HotkeySheetWidget* m_sheet = nullptr;
};
