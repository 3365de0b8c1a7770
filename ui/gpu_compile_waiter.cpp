#include "ui/gpu_compile_waiter.h"

#include "core/rx/hand_over.h"
#include "ui/gpu_compile_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <future>
#include <memory>

bool GpuCompileWaiter::canWait() const {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

morvanta::Error GpuCompileWaiter::buildWhileWaiting(
    std::function<morvanta::Error(const morvanta::BuildProgressReport&)> build) {
    const auto progress = std::make_shared<morvanta::LatestBuildProgress>();
    auto* dialog = new GpuCompileDialog(progress, QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);

    // The dialog may be closed, and so deleted, before the build ends: it is looked up on the
    // GUI thread.
    const QPointer<GpuCompileDialog> shown(dialog);
    std::future<morvanta::Error> result =
        morvanta::rx::run_pooled([build = std::move(build), shown, progress] {
            struct Close {
                QPointer<GpuCompileDialog> dialog;
                ~Close() {
                    morvanta::rx::post_queued(QCoreApplication::instance(), [dialog = dialog] {
                        if (dialog) {
                            dialog->accept();
                        }
                    });
                }
            } close{shown};
            return build(progress->report());
        });
    // The close is queued, so it comes inside the dialog's own loop even after a quick build.
    dialog->exec();
    // Closed by the user before the build ended: wait for it without a window.
    return result.get();
}
