// The body of a utility panel: an empty row that the panel fills. GUI thread.
#pragma once

#include <QWidget>

class UtilityToolBody : public QWidget {
    Q_OBJECT

public:
    explicit UtilityToolBody(QWidget* parent = nullptr);
};
