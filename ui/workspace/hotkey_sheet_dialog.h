// The modal window around the keyboard shortcut sheet. GUI thread.
#pragma once

#include "commands/hotkey.h"

#include <QDialog>

#include <vector>

class HotkeySheetWidget;

class HotkeySheetDialog : public QDialog {
    Q_OBJECT

public:
    explicit HotkeySheetDialog(QWidget* parent = nullptr,
                               const std::vector<commands::HotkeySheetGroup>& groups = {});

    HotkeySheetWidget* sheet() const { return m_sheet; }

private:
    HotkeySheetWidget* m_sheet = nullptr;
};
