// A small spinning arc drawn over a view while work it waits for takes longer than a glance:
// shown only when `start` is not followed by `stop` within the delay, so quick renders never
// flash it. GUI thread.
#pragma once

#include <QTimer>
#include <QWidget>

class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDelayMs = 150;
    static constexpr int kSide = 28;

    explicit BusyIndicator(QWidget* parent);

    // Starts the delay, unless waiting already; a running wait keeps its start.
    void start();
    void stop();
    bool waiting() const { return m_waiting; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_delay;
    QTimer m_spin;
    int m_angle = 0;
    bool m_waiting = false;
};
