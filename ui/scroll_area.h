// A scroll area that leaves the keys to the editor's hotkeys: arrows never scroll it. GUI thread.
#pragma once

#include <QScrollArea>

class ScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollArea(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
