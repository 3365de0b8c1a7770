/*
 * Builds a cursor from the picture that suits the screen, or from a standard shape.
 */
#include "ui/cursor_resource.h"

#include <QGuiApplication>
#include <QPixmap>

QCursor loadCursorResource(const QString& name, Qt::CursorShape fallback) {
    const double ratio = qApp->devicePixelRatio();
    // A ratio of 2.5 takes "@2x", and 1.5 takes the plain picture.
    const QString suffix = ratio >= 3.0 ? "@3x" : ratio >= 2.0 ? "@2x" : "";
    QPixmap pixmap(QString(":/cursors/%1%2.png").arg(name, suffix));
    if (pixmap.isNull()) {
        return QCursor(fallback);
    }
    if (ratio >= 2.0) {
        pixmap.setDevicePixelRatio(ratio);
    }
    return QCursor(pixmap, 12, 12);
}
