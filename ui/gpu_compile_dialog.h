// The modal notice shown while the GPU program is built for a device: a fixed text on one line, a
// row of dots that grows by one each second (one to nine, then none) and how far the build has
// come (the program, then its kernels prepared of all). GUI thread.
#pragma once

#include "gpu/framework/build_progress.h"

#include <QDialog>

#include <memory>

class QLabel;
class QTimer;

class GpuCompileDialog : public QDialog {
    Q_OBJECT

public:
    // Shows `progress` as the build stores it; shared, since the dialog is deleted later than
    // the wait that made it ends.
    explicit GpuCompileDialog(std::shared_ptr<const morvanta::LatestBuildProgress> progress,
                              QWidget* parent = nullptr);

    // "Compiling the GPU program" while it compiles, "GPU program: N of M parts" as its parts
    // finish, then "Preparing kernels: N of M".
    static QString progressText(morvanta::BuildProgress progress);

private slots:
    void handleTimerTick();

private:
    QLabel* m_messageLabel = nullptr;
    QLabel* m_dotsLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QTimer* m_timer = nullptr;
    std::shared_ptr<const morvanta::LatestBuildProgress> m_progress;
    int m_ticks = 0;
};
