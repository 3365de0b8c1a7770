/*
 * Shows the probed pixel as R, G, B and as L, a, b computed from them. The constructor lays out
 * six fixed-width fields and hides the bar; setProbe fills and shows it, or hides it when there is
 * no valid pixel.
 */
#include "ui/pixel_info_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

// Undoes the sRGB transfer curve for a value from 0 to 255; 128 gives about 0.216.
double linear(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The CIE Lab curve: a cube root, with a straight line near zero where the root would be too
// steep.
double f(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

int rounded(double v) {
    return static_cast<int>(std::round(v)); // halves away from zero
}

} // namespace

PixelInfoBar::PixelInfoBar(QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const struct {
        const char* name;
        const char* colour;
        // The text whose width fixes the value label, so the bar doesn't shift as the digits
        // change.
        const char* sample;
    } fields[] = {{"R", "rgb(255,71,28)", "255"},    {"G", "rgb(0,163,42)", "255"},
                  {"B", "rgb(31,129,255)", "255"},   {"L", "rgb(220,220,220)", "100"},
                  {"a", "rgb(220,220,220)", "-128"}, {"b", "rgb(220,220,220)", "-128"}};
    const int gaps[] = {3, 3, 4, 3, 3};
    QFont font = this->font();
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    for (int i = 0; i < 6; ++i) {
        const QString style = QString("color:%1; background:transparent;").arg(fields[i].colour);
        auto* name = new QLabel(fields[i].name, this);
        name->setStyleSheet(style);
        auto* value = new QLabel(this);
        value->setStyleSheet(style);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        value->setFixedWidth(metrics.horizontalAdvance(fields[i].sample) + 2);
        layout->addWidget(name);
        layout->addSpacing(2);
        layout->addWidget(value);
        if (i < 5) {
            layout->addSpacing(gaps[i]);
        }
        // The order R, G, B, L, a, b must match the numbers array in setProbe.
        m_values[i] = value;
    }
    hide();
}

// Converts sRGB to XYZ relative to the D50 white, then to Lab. Each matrix row sums to its white
// value, so 255, 255, 255 gives x = y = z = 1 and the result 100, 0, 0.
std::array<int, 3> PixelInfoBar::labOf(int red, int green, int blue) {
    const double r = linear(red);
    const double g = linear(green);
    const double b = linear(blue);
    const double x = (0.4360747 * r + 0.3850649 * g + 0.1430804 * b) / 0.96422;
    const double y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
    const double z = (0.0139322 * r + 0.0971045 * g + 0.7141733 * b) / 0.82521;
    return {rounded(116.0 * f(y) - 16.0), rounded(500.0 * (f(x) - f(y))),
            rounded(200.0 * (f(y) - f(z)))};
}

void PixelInfoBar::setProbe(bool valid, int red, int green, int blue) {
    if (!valid) {
        hide();
        return;
    }
    const auto lab = labOf(red, green, blue);
    const int numbers[] = {red, green, blue, lab[0], lab[1], lab[2]};
    for (int i = 0; i < 6; ++i) {
        m_values[i]->setText(QString::number(numbers[i]));
    }
    show();
}
