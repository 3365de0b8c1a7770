// The parameter row of every tool panel: a caption and the value above a slider. It reports
// each user change once, with whether the change ends a gesture (and so belongs in the undo
// history). GUI thread.
#pragma once

#include <QWidget>

class QLabel;
class Slider;
class TextEdit;

class SliderTextInput : public QWidget {
    Q_OBJECT

public:
    explicit SliderTextInput(const QString& name, QWidget* parent = nullptr);

    void setRange(float minimum, float maximum, float defaultValue, float visualZero);
    // Moves the slider (clamped) and shows the value as given; emits nothing. The slider's value
    // counts as the last one sent.
    void setValue(float value);
    float value() const;
    void setControlsEnabled(bool enabled);

signals:
    void valueAction(bool changed, bool saveForUndo);

public slots:
    void handleSliderMoved();
    void handleSliderReleased();
    void handleSliderChange();
    void handleEditChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue(float value);
    void emitIfChanged(bool saveForUndo);

    QLabel* m_nameLabel = nullptr;
    QLabel* m_valueLabel = nullptr;
    Slider* m_slider = nullptr;
    TextEdit* m_textField = nullptr;
    float m_minimum = 0.0f;
    float m_maximum = 100.0f;
    float m_defaultValue = 50.0f;
    float m_lastEmitted = -1000000.0f;
};
