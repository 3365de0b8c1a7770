// Draws the image view's crosshair cursor at 1x, 2x and 3x into PNG files: a white cross with a
// dark outline and a gap at the aim point, which sits at pixel (12, 12) of the 24-pixel image.
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstdio>
#include <string>

namespace {

QImage crosshair(int scale) {
    const int side = 24 * scale;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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
    for (const auto& size : sizes) {
        const std::string path = folder + "/cursorCrosshair" + size.suffix + ".png";
        if (!crosshair(size.scale).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "cursors: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
