// A message with one "OK" button. GUI thread.
#pragma once

#include "ui/base_dialog.h"

class MessageDialog : public BaseDialog {
    Q_OBJECT

public:
    MessageDialog(const QString& text, QWidget* parent = nullptr);
};
