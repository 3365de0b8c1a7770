// The title row of a utility panel: a title on the left, a close button on the right. GUI thread.
#pragma once

#include <QWidget>

class IconButton;
class QHBoxLayout;
class QLabel;

class UtilityToolHeader : public QWidget {
    Q_OBJECT

public:
    explicit UtilityToolHeader(QWidget* parent = nullptr);

    QHBoxLayout* mainLayout() const { return m_mainLayout; }
    QHBoxLayout* leftLayout() const { return m_leftLayout; }
    QLabel* titleLabel() const { return m_titleLabel; }
    IconButton* closeButton() const { return m_closeButton; }

private:
    QHBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_leftLayout = nullptr;
    QHBoxLayout* m_rightLayout = nullptr;
    QLabel* m_titleLabel = nullptr;
    IconButton* m_closeButton = nullptr;
};
