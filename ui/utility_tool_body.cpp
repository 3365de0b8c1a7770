/*
 * Gives the body a style-sheet background and an empty row with 4-pixel margins.
 */
#include "ui/utility_tool_body.h"

#include <QHBoxLayout>

UtilityToolBody::UtilityToolBody(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
}
