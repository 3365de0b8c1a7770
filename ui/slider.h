// A float slider with a default marker and a visual zero, from which an offset line runs to the
// handle. Its parts are plain child widgets styled by the sheet. GUI thread.
#pragma once

#include <QWidget>

class IconWidget;

class Slider : public QWidget {
    Q_OBJECT

public:
    explicit Slider(QWidget* parent = nullptr);

    // Stores the range and puts the value on the default; the next setValue, resize or show
    // lays the parts out.
    void setRange(float minimum, float maximum, float defaultValue, float visualZero);
    void setValue(float value);
    float value() const { return m_value; }

signals:
    void sliderMoved();
    void sliderReleased();
    // A double press put the value back on its default.
    void valueChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    float trackWidth() const;
    float positionOf(float value) const;
    float valueAt(float position) const;
    float clampToTrack(float x) const;
    void layoutParts();

    float m_minimum = 0.0f;
    float m_maximum = 100.0f;
    float m_defaultValue = 50.0f;
    float m_visualZero = 50.0f;
    float m_value = 50.0f;

    bool m_dragging = false;
    bool m_pressedBefore = false;
    quint64 m_lastPressTime = 0;
    float m_handleX = 0.0f;
    float m_defaultX = 0.0f;
    float m_zeroX = 0.0f;

    QWidget* m_rangeLine = nullptr;
    QWidget* m_offsetLine = nullptr;
    QWidget* m_defaultMarker = nullptr;
    QWidget* m_zeroMarker = nullptr;
    IconWidget* m_handle = nullptr;
};
