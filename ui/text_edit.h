// A numeric field that shows its value read-only and becomes editable on a mouse release or a
// double click; Up and Down step by 0.1 within the field's validator. GUI thread.
#pragma once

#include <QLineEdit>

class TextEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TextEdit(QWidget* parent = nullptr);

    void removeEditFocus();

signals:
    void textEditedByArrowKeys();
    void textEditedByEnterKey();

public slots:
    void handle_RemoveFocus_Command();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setBorder(const char* state);

    bool m_editing = false;
};
