// The updater's application object for the window tests, and a state that is never run, so the
// tests emit its records themselves.
#pragma once

#include "updater/app/fetcher_state.h"
#include "updater/ui/application.h"

#include <QElapsedTimer>

namespace morvanta::test {

using State = platform::fetcher::state;

inline updater::Application& application() {
    static int argc = 1;
    static char name[] = "updater_ui_tests";
    static char* argv[] = {name, nullptr};
    static updater::Application app(argc, argv, "Morvanta Profiles: Test", "Test");
    return app;
}

inline void turnEventLoop(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

template <class Predicate>
bool waitFor(Predicate done, int limitMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

} // namespace morvanta::test
