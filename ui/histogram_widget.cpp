/*
 * Paints the stored histogram, each channel in two steps: curvePoints scales the bins to unit
 * coordinates with y pointing down, and curvePath stretches them to the widget and smooths them.
 * setHistogram keeps a copy and schedules the repaint, so a resize needs no new data.
 */
#include "ui/histogram_widget.h"

#include "core/states/vector_types.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The curve of one channel in unit coordinates; empty when it has too few bins to draw.
std::vector<morvanta::math::float2> curvePoints(std::vector<float> values) {
    const std::size_t n = values.size();
    if (n < 5) {
        return {};
    }
    const float peak = *std::max_element(values.begin(), values.end());
    std::vector<morvanta::math::float2> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        // An all-zero channel stays flat instead of dividing by zero. A bin of 25 under a peak of
        // 100 gives 0.25, its root 0.5, and so y 0.5, half height.
        const float v = peak > 0.0f ? values[i] / peak : 0.0f;
        points[i] = morvanta::math::float2{static_cast<float>(i) / static_cast<float>(n - 1),
                                           1.0f - std::sqrt(std::max(v, 0.0f))};
    }
    // Both ends sit on the bottom edge, so the curve never hangs in the air.
    points.front().y = 1.0f;
    points.back().y = 1.0f;
    return points;
}

QPainterPath curvePath(const std::vector<morvanta::math::float2>& points, double w, double h) {
    const auto at = [&](std::size_t i) { return QPointF(points[i].x() * w, points[i].y() * h); };
    QPainterPath path(at(0));
    // Inner points are control points and each segment ends midway to the next point, so the curve
    // is smooth but passes below a sharp peak.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        path.quadTo(at(i), (at(i) + at(i + 1)) / 2.0);
    }
    path.lineTo(at(points.size() - 1));
    return path;
}

} // namespace

HistogramWidget::HistogramWidget(QWidget* parent)
    : QWidget(parent) {}

void HistogramWidget::setHistogram(const morvanta::Histogram& histogram) {
    m_histogram = histogram;
    update();
}

void HistogramWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(44, 44, 44));
    if (m_histogram.size == 0) {
        return;
    }
    const struct {
        std::size_t channel;
        QColor colour;
        bool filled;
    } curves[] = {{3, QColor(74, 74, 74), true},
                  {0, QColor(255, 71, 28, 200), false},
                  {1, QColor(0, 163, 42, 200), false},
                  {2, QColor(31, 129, 255, 200), false}};
    // Drawn in table order: the filled channel 3 goes first so that the translucent lines stay
    // visible over it.
    for (const auto& curve : curves) {
        if (curve.channel >= m_histogram.columns.size()) {
            continue;
        }
        const auto points = curvePoints(m_histogram.columns[curve.channel]);
        if (points.empty()) {
            continue;
        }
        const QPainterPath path = curvePath(points, width(), height());
        if (curve.filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(curve.colour);
            // Filling closes the path from its last point to its first, both on the bottom edge.
            painter.drawPath(path);
        } else {
            painter.setPen(QPen(curve.colour, 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
}
