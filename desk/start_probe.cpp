/*
 * Times a start-up from inside the editor when the environment asks for it. A subscription marks
 * the first rendered view, a timer polls that mark together with the count of finished previews,
 * and once both conditions hold the windows are closed.
 */
#include "desk/start_probe.h"

#include "app/edit_manager.h"
#include "pipeline/preset_preview_renderer.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <time.h>

namespace {

// Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
long long realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

void installStartProbe(QObject* parent, EditManager& edits,
                       const PresetPreviewRenderer& previewRenderer) {
    const char* value = std::getenv("MORVANTA_QUIT_AFTER_PREVIEWS");
    if (value == nullptr || *value == '\0') {
        return;
    }
    // Text that is no number gives 0, and the probe then waits for the view alone.
    const std::size_t previews = std::strtoull(value, nullptr, 10);
    // Shared with the render thread that reports the view's picture.
    auto viewShown = std::make_shared<std::atomic<bool>>(false);
    auto subscription = std::make_shared<morvanta::rx::Disposable>(
        edits.viewportRenderedReadyObservable().subscribe([viewShown](const int&) {
            // exchange() returns the former value, so later renders print nothing.
            if (!viewShown->exchange(true)) {
                std::fprintf(stderr, "first view texels at %lld\n", realtimeNs());
            }
        }));
    auto* timer = new QTimer(parent);
    // Polled: the previews finish on detached threads that report to no one else.
    QObject::connect(timer, &QTimer::timeout, parent,
                     [timer, viewShown, subscription, previews, &previewRenderer] {
                         // With 12 asked for, a tick at 11 finished previews returns and one at 12
                         // goes on.
                         if (!viewShown->load() || previewRenderer.finished() < previews) {
                             return;
                         }
                         timer->stop();
                         // The timer's connection shares ownership of the subscription, which
                         // keeps it reachable until this point.
                         subscription->dispose();
                         std::fprintf(stderr, "previews done at %lld\n", realtimeNs());
                         QApplication::closeAllWindows();
                     });
    timer->start(20);
}
