// A push button drawn entirely by the style sheet: size from its style class, images per state
// from its icon id. GUI thread.
#pragma once

#include <QPushButton>

class IconButton : public QPushButton {
    Q_OBJECT

public:
    IconButton(const QString& styleClass, const QString& iconId, QWidget* parent = nullptr);
};
