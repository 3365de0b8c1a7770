#include "ui/gpu_compile_waiter.h"

#include "ui/gpu_compile_dialog.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

bool GpuCompileWaiter::canWait() const {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

morvanta::Error GpuCompileWaiter::buildWhileWaiting(std::function<morvanta::Error()> build) {
    auto* dialog = new GpuCompileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* watcher = new QFutureWatcher<morvanta::Error>(dialog);
    QObject::connect(watcher, &QFutureWatcher<morvanta::Error>::finished, dialog, &QDialog::accept);
    QFuture<morvanta::Error> future = QtConcurrent::run(std::move(build));
    watcher->setFuture(future);
    dialog->exec();
    // Closed by the user before the build ended: wait for it without a window.
    return future.result();
}
