// The thin handle above a panel with which the user drags the panel's height within its
// bounds. GUI thread.
#pragma once

#include <QCursor>
#include <QWidget>

class PanelResizer : public QWidget {
    Q_OBJECT

public:
    PanelResizer(QWidget* target, int minHeight, int maxHeight, QWidget* parent = nullptr);

signals:
    void resizeFinished(int newHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_target = nullptr;
    int m_minHeight = 0;
    int m_maxHeight = 0;
    bool m_dragging = false;
    int m_pressY = 0;
    int m_startHeight = 0;
    QCursor m_cursor;
};
