/*
 * Keeps one process-wide handler behind a mutex, so one thread can replace it while another
 * fetches it.
 */
#include "pipeline/renderer_handler.h"

#include <mutex>

namespace {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<RendererHandler>& installed() {
    static std::shared_ptr<RendererHandler> handler;
    return handler;
}

} // namespace

void installRendererHandler(std::shared_ptr<RendererHandler> handler) {
    const std::lock_guard lock(handlerMutex());
    installed() = std::move(handler);
}

// Returns a shared copy, null before any install, which keeps the handler alive after a later
// replacement.
std::shared_ptr<RendererHandler> rendererHandler() {
    const std::lock_guard lock(handlerMutex());
    return installed();
}
