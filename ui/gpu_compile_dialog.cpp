/*
 * Shows build progress by polling: a one-second timer reads the shared progress and rewrites the
 * dots and the progress line, so the build never calls into the dialog. The timer needs a running
 * event loop.
 */
#include "ui/gpu_compile_dialog.h"

#include "app/style_sheet.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// The progress must not be null. Members initialise in declaration order, with m_progress last, so
// the label reads the progress before it is moved away.
GpuCompileDialog::GpuCompileDialog(std::shared_ptr<const morvanta::LatestBuildProgress> progress,
                                   QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint)
    , m_messageLabel(new QLabel("Please wait while Morvanta prepares GPU cache", this))
    , m_dotsLabel(new QLabel(this))
    , m_progressLabel(new QLabel(progressText(progress->load()), this))
    , m_timer(new QTimer(this))
    , m_progress(std::move(progress)) {
    setWindowTitle("Please wait");
    m_messageLabel->setWordWrap(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_dotsLabel);
    layout->addWidget(m_progressLabel);

    // The dialog can come before the main window, which otherwise assembles the sheet.
    if (sharedStyleSheet().isEmpty()) {
        loadStyleSheet();
    }
    setProperty("class", "dialog");
    setStyleSheet(sharedStyleSheet());

    connect(m_timer, &QTimer::timeout, this, &GpuCompileDialog::handleTimerTick);
    m_timer->start(1000);
    // Sized after the style sheet's font: the message stays on one line.
    ensurePolished();
    m_messageLabel->setMinimumWidth(m_messageLabel->sizeHint().width());
    layout->activate();
    adjustSize();
}

QString GpuCompileDialog::progressText(morvanta::BuildProgress progress) {
    // A total of 0 means no count is known yet, so no numbers are shown.
    if (progress.total <= 0) {
        return "Compiling the GPU program";
    }
    if (progress.program) {
        return QString("GPU program: %1 of %2 parts").arg(progress.done).arg(progress.total);
    }
    return QString("Preparing kernels: %1 of %2").arg(progress.done).arg(progress.total);
}

void GpuCompileDialog::handleTimerTick() {
    ++m_ticks;
    // The remainder sets the number of dots: tick 9 gives nine, tick 10 none and tick 12 two.
    m_dotsLabel->setText(QString(m_ticks % 10, '.'));
    m_progressLabel->setText(progressText(m_progress->load()));
}
