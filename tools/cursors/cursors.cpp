// Draws the editor's cursors at 1x, 2x and 3x into PNG files, each aimed at pixel (12, 12) of
// the 24-pixel image: the image view's crosshair (a white cross with a dark outline and a gap at
// the aim point) and the panel resizer's up-and-down arrow.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdio>
#include <string>

namespace {

// A transparent square of 24 logical pixels at the given scale.
QImage canvas(int scale) {
    QImage image(24 * scale, 24 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage crosshair(int scale) {
    QImage image = canvas(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QPointF c(12.5, 12.5);
    const auto arms = [&](const QPen& pen) {
        painter.setPen(pen);
        painter.drawLine(QPointF(c.x(), 1.5), QPointF(c.x(), 9.5));
        painter.drawLine(QPointF(c.x(), 15.5), QPointF(c.x(), 23.5));
        painter.drawLine(QPointF(1.5, c.y()), QPointF(9.5, c.y()));
        painter.drawLine(QPointF(15.5, c.y()), QPointF(23.5, c.y()));
    };
    arms(QPen(QColor(0, 0, 0, 200), 3.0, Qt::SolidLine, Qt::FlatCap));
    arms(QPen(QColor(255, 255, 255), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.end();
    return image;
}

QImage resizeHeight(int scale) {
    QImage image = canvas(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QPainterPath arrow;
    arrow.moveTo(12.5, 2.5);
    arrow.lineTo(17.5, 8.0);
    arrow.lineTo(14.0, 8.0);
    arrow.lineTo(14.0, 17.0);
    arrow.lineTo(17.5, 17.0);
    arrow.lineTo(12.5, 22.5);
    arrow.lineTo(7.5, 17.0);
    arrow.lineTo(11.0, 17.0);
    arrow.lineTo(11.0, 8.0);
    arrow.lineTo(7.5, 8.0);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0, 0, 0, 200), 1.5));
    painter.setBrush(QColor(255, 255, 255));
    painter.drawPath(arrow);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cursors <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        int scale;
        const char* suffix;
    } sizes[] = {{1, ""}, {2, "@2x"}, {3, "@3x"}};
    const struct {
        const char* name;
        QImage (*draw)(int);
    } cursors[] = {{"cursorCrosshair", crosshair}, {"cursorResizeHeight", resizeHeight}};
    for (const auto& cursor : cursors) {
        for (const auto& size : sizes) {
            const std::string path = folder + "/" + cursor.name + size.suffix + ".png";
            if (!cursor.draw(size.scale).save(QString::fromStdString(path), "PNG")) {
                std::fprintf(stderr, "cursors: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
