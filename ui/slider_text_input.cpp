/*
 * Joins a slider, a caption with the value and a text field into one control with a single
 * outgoing signal. The slider holds the value; the label and the field are only ways to show or
 * enter it. User input from any of them ends in emitIfChanged, which compares the slider's value
 * with the last one sent or set and emits valueAction only when they differ. Setting a value from
 * code updates that memory without emitting.
 */
#include "ui/slider_text_input.h"

#include "ui/slider.h"
#include "ui/text_edit.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

SliderTextInput::SliderTextInput(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_nameLabel(new QLabel(name, this))
    , m_valueLabel(new QLabel("0.00", this))
    , m_slider(new Slider(this))
    , m_textField(new TextEdit(this)) {
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_textField->setFixedWidth(55);
    m_textField->setAlignment(Qt::AlignRight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->addWidget(m_nameLabel, 0);
    captionRow->addWidget(m_valueLabel, 0);
    auto* controlRow = new QHBoxLayout;
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(m_slider, 0);
    controlRow->addWidget(m_textField, 0);
    column->addLayout(captionRow);
    column->addLayout(controlRow);

    m_slider->setRange(0.0f, 100.0f, 50.0f, 50.0f);
    m_slider->setValue(50.0f);
    m_valueLabel->show();
    m_textField->hide();

    connect(m_slider, &Slider::sliderMoved, this, &SliderTextInput::handleSliderMoved);
    connect(m_slider, &Slider::sliderReleased, this, &SliderTextInput::handleSliderReleased);
    connect(m_slider, &Slider::valueChanged, this, &SliderTextInput::handleSliderChange);
    connect(m_textField, &TextEdit::textEditedByArrowKeys, this,
            &SliderTextInput::handleEditChange);
    connect(m_textField, &TextEdit::textEditedByEnterKey, this, &SliderTextInput::handleEditChange);
    // The filter lets this widget see the slider's presses and releases, to restyle the captions.
    m_slider->installEventFilter(this);
}

// Puts the slider on its default but leaves the label and the last sent value alone, so a setValue
// should follow to bring them into line.
void SliderTextInput::setRange(float minimum, float maximum, float defaultValue, float visualZero) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_defaultValue = defaultValue;
    m_slider->setRange(minimum, maximum, defaultValue, visualZero);
    auto* validator = new QDoubleValidator(minimum, maximum, 2, m_textField);
    validator->setNotation(QDoubleValidator::StandardNotation);
    // The C locale makes the validator expect a decimal point, as QString::toFloat does when the
    // text is read back.
    validator->setLocale(QLocale::c());
    m_textField->setValidator(validator);
}

// A value given from outside is what the edit holds now: moving back to the value sent before
// is a change again.
void SliderTextInput::setValue(float value) {
    m_slider->setValue(value);
    showValue(value);
    // Read back because the slider clamps: 120 on a range of 0 to 100 is remembered as 100, the
    // number later input is compared with.
    m_lastEmitted = m_slider->value();
}

float SliderTextInput::value() const {
    return m_slider->value();
}

void SliderTextInput::setControlsEnabled(bool enabled) {
    m_slider->setEnabled(enabled);
}

void SliderTextInput::showValue(float value) {
    m_valueLabel->setText(QString::number(value, 'f', 2));
}

void SliderTextInput::emitIfChanged(bool saveForUndo) {
    const float value = m_slider->value();
    // Written as a negated equality so that a NaN on either side counts as a change.
    if (!(value == m_lastEmitted)) {
        emit valueAction(true, saveForUndo);
    }
    // Remembered so that a further mouse event leaving the value at, say, 40 sends nothing.
    m_lastEmitted = value;
}

void SliderTextInput::handleSliderMoved() {
    showValue(m_slider->value());
    emitIfChanged(false);
}

void SliderTextInput::handleSliderReleased() {
    showValue(m_slider->value());
    emitIfChanged(true);
}

// A double press has already put the slider on its default. If the first press had sent 70 and the
// default is 50, the label now shows 50.00 and 50 is sent.
void SliderTextInput::handleSliderChange() {
    handleSliderReleased();
}

void SliderTextInput::handleEditChange() {
    bool ok = false;
    float typed = m_textField->text().toFloat(&ok);
    // Text that is no number counts as 0 and is then clamped like any other entry: on a range of
    // 10 to 50 it gives 10, and 80 gives 50.
    if (!ok) {
        typed = 0.0f;
    }
    // std::clamp requires that its low bound not exceed the high one; the std::min guarantees that
    // even for a reversed range. The slider's setValue emits nothing, so the change has to be sent
    // explicitly afterwards.
    m_slider->setValue(std::clamp(typed, std::min(m_minimum, m_maximum), m_maximum));
    emitIfChanged(true);
}

bool SliderTextInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_slider && (event->type() == QEvent::MouseButtonPress ||
                                event->type() == QEvent::MouseButtonRelease)) {
        const bool pressed = event->type() == QEvent::MouseButtonPress;
        for (QLabel* label : {m_nameLabel, m_valueLabel}) {
            label->setProperty("pressed", pressed);
            // Qt does not restyle a widget when a dynamic property changes; unpolish and polish
            // make the sheet's rules for "pressed" take effect.
            label->style()->unpolish(label);
            label->style()->polish(label);
        }
    }
    // The base filter does not consume the event, so the slider still receives its press or
    // release.
    return QWidget::eventFilter(watched, event);
}
