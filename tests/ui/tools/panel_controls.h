// What a user does to a panel's own controls: a slider moved and let go, a box found by its text
// (the header's on/off box is a check box too).
#pragma once

#include "ui/slider_text_input.h"

#include <QCheckBox>
#include <QString>
#include <QWidget>

namespace morvanta::test {

inline void moveTo(SliderTextInput* slider, float value) {
    slider->setValue(value);
    emit slider->valueAction(true, true);
}

inline QCheckBox* checkBoxOf(QWidget* panel, const QString& text) {
    for (QCheckBox* box : panel->findChildren<QCheckBox*>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

} // namespace morvanta::test
