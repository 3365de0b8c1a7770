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
    // Elides the shown entry to the field's width (at every paint, so a resize follows), with the
    // whole entry as the tooltip; Qt::ElideNone, the default, cuts it as the style does.
    void setElideMode(Qt::TextElideMode mode);
    // The entry's text as the field shows it.
    QString shownText() const;

public slots:
    void adjustPopupSize();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
};

// The item's Qt::UserRole data as UTF-8 (the panels keep profile ids there).
std::string comboItemData(QComboBox* combo, int index);
