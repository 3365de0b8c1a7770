// A combo box whose popup is as wide as its longest item and which ignores the mouse wheel, so
// that the wheel scrolls the panel around it. GUI thread.
#pragma once

#include <QComboBox>

#include <string>

class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

    void showPopup() override;

public slots:
    void adjustPopupSize();

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The item's Qt::UserRole data as UTF-8 (the panels keep profile ids there).
std::string comboItemData(QComboBox* combo, int index);
