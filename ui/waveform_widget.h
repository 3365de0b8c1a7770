// Shows the 512 x 512 waveform or parade image stretched over the widget. GUI thread.
#pragma once

#include <QImage>
#include <QWidget>

class WaveformWidget : public QWidget {
    Q_OBJECT

public:
    explicit WaveformWidget(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
