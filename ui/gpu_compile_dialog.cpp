#include "ui/gpu_compile_dialog.h"

#include "app/style_sheet.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

GpuCompileDialog::GpuCompileDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint)
    , m_messageLabel(new QLabel("Please wait while Morvanta prepares GPU cache", this))
    , m_dotsLabel(new QLabel(this))
    , m_timer(new QTimer(this)) {
    setWindowTitle("Please wait");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_dotsLabel);

    // The dialog can come before the main window, which otherwise assembles the sheet.
    if (sharedStyleSheet().isEmpty()) {
        loadStyleSheet();
    }
    setProperty("class", "dialog");
    setStyleSheet(sharedStyleSheet());

    connect(m_timer, &QTimer::timeout, this, &GpuCompileDialog::handleTimerTick);
    m_timer->start(1000);
    layout->activate();
    adjustSize();
}

void GpuCompileDialog::handleTimerTick() {
    ++m_ticks;
    m_dotsLabel->setText(QString(m_ticks % 10, '.'));
}
