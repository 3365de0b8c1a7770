/*
 * Keeps a numeric field locked at rest and opens it for typing by mouse. Enter, loss of focus and
 * the remove-focus command all report through textEditedByEnterKey, arrow steps through
 * textEditedByArrowKeys; neither signal carries the value, so receivers read the text.
 */
#include "ui/text_edit.h"

#include <QDoubleValidator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

TextEdit::TextEdit(QWidget* parent)
    : QLineEdit(parent) {
    setReadOnly(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Late, so that the panel being built around the field does not hand it the focus.
    QTimer::singleShot(1000, this, [this] { setFocusPolicy(Qt::ClickFocus); });
}

void TextEdit::setBorder(const char* state) {
    setProperty("border", state);
    // A changed property does not restyle a widget by itself; unpolish and polish make the style
    // sheet's property selectors count again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void TextEdit::handle_RemoveFocus_Command() {
    if (hasFocus()) {
        emit textEditedByEnterKey();
        removeEditFocus();
    }
}

// Locks the field but leaves the keyboard focus where it is, so after the remove-focus command a
// later focus loss emits once more.
void TextEdit::removeEditFocus() {
    setBorder("inactive");
    if (hasSelectedText()) {
        deselect();
    }
    m_editing = false;
    setReadOnly(true);
}

void TextEdit::focusInEvent(QFocusEvent* event) {
    if (event->reason() != Qt::MouseFocusReason) {
        clearFocus();
        return;
    }
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setBorder("active");
    QLineEdit::focusInEvent(event);
}

void TextEdit::focusOutEvent(QFocusEvent* event) {
    emit textEditedByEnterKey();
    removeEditFocus();
    QLineEdit::focusOutEvent(event);
}

void TextEdit::mousePressEvent(QMouseEvent* event) {
    // A press on the locked field is swallowed; the release that follows unlocks it.
    if (isReadOnly()) {
        setBorder("inactive");
        return;
    }
    deselect();
    QLineEdit::mousePressEvent(event);
}

void TextEdit::mouseReleaseEvent(QMouseEvent* event) {
    setBorder("active");
    setReadOnly(false);
    QLineEdit::mouseReleaseEvent(event);
}

void TextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first double click takes the whole value, later ones Qt's own selection, until the field
    // is locked again.
    if (m_editing) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    m_editing = true;
    selectAll();
    setReadOnly(false);
    setFocus(Qt::OtherFocusReason);
}

void TextEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly()) {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit textEditedByEnterKey();
        } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const double step = key == Qt::Key_Up ? 0.1 : -0.1;
            // Text that is no number counts as 0. With a top of 100, Up takes 99.95 to 100.05,
            // which is cut to 100.00.
            float t = static_cast<float>(text().toFloat() + step);
            // Without a validator there is no range to keep the step in.
            if (const auto* range = qobject_cast<const QDoubleValidator*>(validator())) {
                t = std::min(std::max(t, static_cast<float>(range->bottom())),
                             static_cast<float>(range->top()));
            }
            setText(QString::number(t, 'f', 2));
            emit textEditedByArrowKeys();
        }
    }
    QLineEdit::keyPressEvent(event);
}
