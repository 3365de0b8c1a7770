// The popup list of the editor's combo boxes, with its own dark background. GUI thread.
#pragma once

#include <QListView>

class ListView : public QListView {
    Q_OBJECT

public:
    explicit ListView(QWidget* parent = nullptr);
};
