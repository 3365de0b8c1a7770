// A widget that shows one icon of the style sheet, chosen by its style class and icon id. GUI
// thread.
#pragma once

#include <QWidget>

class IconWidget : public QWidget {
    Q_OBJECT

public:
    IconWidget(const QString& styleClass, const QString& iconId, QWidget* parent = nullptr);
};
