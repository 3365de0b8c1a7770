/*
 * Maps a float range onto a horizontal track and lets the mouse drag a handle along it. The value
 * is the lasting state; the handle's x is derived from it on setValue, resize and show, while a
 * press or drag goes the other way, from x to value. Either way layoutParts then moves the child
 * widgets. Only mouse input emits signals, so setting a value from code cannot loop back.
 */
#include "ui/slider.h"

#include "ui/icon_widget.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 5;
constexpr int kLineHeight = 2;
constexpr quint64 kDoublePressMs = 300;

// Mouse events pass through a decoration to the slider beneath, so a press on a line or marker
// still moves the handle.
QWidget* decoration(const char* property, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setProperty(property, true);
    return widget;
}

int truncated(float v) {
    return static_cast<int>(std::trunc(v));
}

} // namespace

Slider::Slider(QWidget* parent)
    : QWidget(parent)
    , m_rangeLine(decoration("sliderRangeLine", this))
    , m_offsetLine(decoration("sliderVzOffsetLine", this))
    , m_defaultMarker(decoration("sliderDefaultMarker", this))
    , m_zeroMarker(decoration("sliderVzMarker", this))
    , m_handle(new IconWidget("iconButton22", "SliderMarker", this)) {
    m_defaultMarker->setFixedSize(2, 8);
    m_zeroMarker->setFixedSize(4, 4);
    m_handle->show();
    setFixedHeight(10);
    update();
}

void Slider::setRange(float minimum, float maximum, float defaultValue, float visualZero) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_defaultValue = defaultValue;
    m_visualZero = visualZero;
    m_value = defaultValue;
}

// Clamps to the range without a signal. A NaN ends up as the minimum, because std::max keeps its
// first argument when the comparison fails.
void Slider::setValue(float value) {
    m_value = std::min(std::max(m_minimum, value), m_maximum);
    m_handleX = positionOf(m_value) + kMargin;
    layoutParts();
}

float Slider::trackWidth() const {
    return std::trunc(static_cast<float>(width() - 2 * kMargin));
}

// A slider with an empty range or no track has no positions: everything sits at the track's
// start, and every position reads as the minimum.
float Slider::positionOf(float value) const {
    // With a range of 0 to 100 and a width of 210 the track is 200, so 25 lies at 50; callers add
    // the margin and get x = 55. The negated tests also catch a NaN range.
    const float range = m_maximum - m_minimum;
    const float track = trackWidth();
    if (!(range > 0.0f) || !(track > 0.0f)) {
        return 0.0f;
    }
    const float v = std::min(std::max(m_minimum, value), m_maximum);
    return (v - m_minimum) * track / range;
}

// The inverse of positionOf, taking a position without the margin: 50 on a track of 200 over 0 to
// 100 gives 25.
float Slider::valueAt(float position) const {
    const float track = trackWidth();
    if (!(track > 0.0f)) {
        return m_minimum;
    }
    return (m_maximum - m_minimum) * position / track + m_minimum;
}

float Slider::clampToTrack(float x) const {
    const float right = static_cast<float>(width() - kMargin);
    if (x > right) {
        return right;
    }
    return std::max(static_cast<float>(kMargin), x);
}

// Expects m_handleX to be up to date and recomputes only the two marker positions.
void Slider::layoutParts() {
    m_defaultX = positionOf(m_defaultValue) + kMargin;
    m_zeroX = positionOf(m_visualZero) + kMargin;
    const int cy = height() / 2;
    m_rangeLine->setFixedSize(std::max(0, width() - 2 * kMargin), kLineHeight);
    m_rangeLine->move(kMargin, cy - 1);
    // The line spans the gap whichever side the handle is on: with the zero at 105 and the handle
    // at 55 it starts at 55 and is 50 long.
    m_offsetLine->setFixedSize(truncated(std::fabs(m_zeroX - m_handleX)), kLineHeight);
    m_offsetLine->move(truncated(std::min(m_zeroX, m_handleX)), cy - 1);
    m_handle->move(truncated(m_handleX - m_handle->width() / 2), cy - m_handle->height() / 2);
    m_defaultMarker->move(truncated(m_defaultX - 1), cy - 4);
    // The default marker is hidden where it would coincide with the visual zero.
    m_defaultMarker->setVisible(m_zeroX != m_defaultX);
    m_zeroMarker->move(truncated(m_zeroX - 2), cy - 2);
    update();
}

void Slider::mousePressEvent(QMouseEvent* event) {
    const quint64 now = event->timestamp();
    const float xc = clampToTrack(static_cast<float>(event->position().x()));
    // Qt delivers a second quick click as a double-click event, whose default handler calls this
    // method. A gap of 299 ms counts, 300 does not. m_pressedBefore keeps the very first press
    // from being measured against the initial time of 0.
    const bool doublePress = m_pressedBefore && now - m_lastPressTime < kDoublePressMs;
    if (doublePress) {
        // Ending the drag here means the coming release emits nothing and movement is ignored
        // until the next press.
        m_dragging = false;
        setValue(m_defaultValue);
        emit valueChanged();
    } else {
        m_handleX = xc;
        m_value = valueAt(xc - kMargin);
        layoutParts();
        m_dragging = true;
        emit sliderMoved();
    }
    m_pressedBefore = true;
    m_lastPressTime = now;
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    const float xc = clampToTrack(static_cast<float>(event->position().x()));
    m_handleX = xc;
    m_value = valueAt(xc - kMargin);
    layoutParts();
    emit sliderMoved();
}

void Slider::mouseReleaseEvent(QMouseEvent*) {
    if (m_dragging) {
        m_dragging = false;
        emit sliderReleased();
    }
}

// The value survives a change of width; only the handle's place is worked out again.
void Slider::resizeEvent(QResizeEvent*) {
    m_handleX = positionOf(m_value) + kMargin;
    layoutParts();
}

void Slider::showEvent(QShowEvent*) {
    m_handleX = positionOf(m_value) + kMargin;
    layoutParts();
}
