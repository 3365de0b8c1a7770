// Waiting in tests on the Qt event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace morvanta::testing {

// Turns the event loop until `done` holds or `limitMs` have passed, then asks `done` once more.
template <class Predicate>
bool waitFor(Predicate done, int limitMs = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

} // namespace morvanta::testing
