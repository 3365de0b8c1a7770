/*
 * Sets a true property named after the style class, plus the icon id, for style sheet selectors.
 */
#include "ui/icon_button.h"

IconButton::IconButton(const QString& styleClass, const QString& iconId, QWidget* parent)
    : QPushButton(parent) {
    setProperty(styleClass.toUtf8().constData(), true);
    setProperty("iconId", iconId);
}
