// The modal notice shown while the GPU program is built for a device: a fixed text and a row of
// dots that grows by one each second (one to nine, then none). GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

class GpuCompileDialog : public QDialog {
    Q_OBJECT

public:
    explicit GpuCompileDialog(QWidget* parent = nullptr);

private slots:
    void handleTimerTick();

private:
    QLabel* m_messageLabel = nullptr;
    QLabel* m_dotsLabel = nullptr;
    QTimer* m_timer = nullptr;
    int m_ticks = 0;
};
