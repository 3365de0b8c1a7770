// Asks for a preset's name and its author. GUI thread.
#pragma once

#include "ui/base_dialog.h"

class QLineEdit;

class PresetInfoDialog : public BaseDialog {
    Q_OBJECT

public:
    PresetInfoDialog(const QString& presetName, const QString& authorName,
                     QWidget* parent = nullptr);

    QString presetName() const;
    QString authorName() const;

private:
    QLineEdit* m_presetName = nullptr;
    QLineEdit* m_authorName = nullptr;
};
