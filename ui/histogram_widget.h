// Draws an RGB histogram over a luminance area, each curve normalised to its own peak and
// lifted by a square root. GUI thread.
#pragma once

#include "gpu/framework/histogram.h"

#include <QWidget>

class HistogramWidget : public QWidget {
    Q_OBJECT

public:
    explicit HistogramWidget(QWidget* parent = nullptr);

    void setHistogram(const morvanta::Histogram& histogram);
    const morvanta::Histogram& histogram() const { return m_histogram; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    morvanta::Histogram m_histogram{4, 256};
};
