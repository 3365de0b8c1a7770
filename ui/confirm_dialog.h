// A yes/no question; an empty button text keeps "Yes" or "No". GUI thread.
#pragma once

#include "ui/base_dialog.h"

class ConfirmDialog : public BaseDialog {
    Q_OBJECT

public:
    ConfirmDialog(const QString& text, const QString& yesText, const QString& noText,
                  QWidget* parent = nullptr);
};
