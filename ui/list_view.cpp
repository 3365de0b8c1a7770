/*
 * Gives the list its dark background through its own style sheet.
 */
#include "ui/list_view.h"

ListView::ListView(QWidget* parent)
    : QListView(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QListView { background-color: rgb(30, 30, 30); }");
}
