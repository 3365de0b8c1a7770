#include "ui/icon_widget.h"

IconWidget::IconWidget(const QString& styleClass, const QString& iconId, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    // Clicks belong to whatever the icon sits on (the slider under its handle).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty(styleClass.toUtf8().constData(), true);
    setProperty("iconId", iconId);
}
