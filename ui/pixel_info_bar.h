// The readout of the pixel under the cursor: its display RGB and its L*a*b* (D50), taken as
// sRGB. Hidden while no valid probe exists. GUI thread.
#pragma once

#include <QWidget>

#include <array>

class QLabel;

class PixelInfoBar : public QWidget {
    Q_OBJECT

public:
    explicit PixelInfoBar(QWidget* parent = nullptr);

    void setProbe(bool valid, int red, int green, int blue);
    // L, a, b of an 8-bit sRGB colour, each rounded half away from zero.
    static std::array<int, 3> labOf(int red, int green, int blue);
    // The six value labels: R, G, B, L, a, b.
    const std::array<QLabel*, 6>& values() const { return m_values; }

private:
    std::array<QLabel*, 6> m_values{};
};
