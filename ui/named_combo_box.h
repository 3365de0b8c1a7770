// A combo box with its caption above it. GUI thread.
#pragma once

#include <QWidget>

class ComboBox;
class QLabel;

class NamedComboBox : public QWidget {
    Q_OBJECT

public:
    NamedComboBox(const QString& caption, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    ComboBox* comboBox() const { return m_comboBox; }

private:
    QLabel* m_label = nullptr;
    ComboBox* m_comboBox = nullptr;
};
