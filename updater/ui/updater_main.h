// The StockUpdater program: options, application object, window, the fetcher state's run and
// the event loop, in that order.
#pragma once

#include <functional>

namespace morvanta::updater {

struct StartupHooks {
    // Called once the application object exists (tests close the boxes it shows from here).
    std::function<void()> applicationReady;
};

// The exit status: 2 for a usage error (the usage on stderr, no window), 0 after the box shown
// when there are no arguments, else the event loop's result.
int runStockUpdater(int argc, char** argv, const StartupHooks& hooks = {});

} // namespace morvanta::updater
