// The modal notice shown while the GPU program is built for a device: a fixed text on one line, a
// row of dots that grows by one each second (one to nine, then none) and how far the build has
// come (the program, then its kernels prepared of all). GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

class GpuCompileDialog : public QDialog {
    Q_OBJECT

public:
    explicit GpuCompileDialog(QWidget* parent = nullptr);

    // "Compiling the GPU program" while it compiles, then "Preparing kernels: N of M".
    static QString progressText();

private slots:
    void handleTimerTick();

private:
    QLabel* m_messageLabel = nullptr;
    QLabel* m_dotsLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QTimer* m_timer = nullptr;
    int m_ticks = 0;
};
