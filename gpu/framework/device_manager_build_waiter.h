// Runs the GPU program build on a background thread while the user is told to wait. The user
// interface installs its implementation at start-up (DeviceManager::install); without one, or
// when it cannot wait, the device manager builds on the calling thread.
#pragma once

#include "core/states/error.h"
#include "gpu/framework/build_progress.h"

#include <functional>

namespace morvanta {

class DeviceManagerBuildWaiter {
public:
    virtual ~DeviceManagerBuildWaiter() = default;

    // Whether a wait can be shown now (an application with a user interface, on its thread).
    virtual bool canWait() const = 0;
    // Runs `build` exactly once on a background thread, blocks the caller until it has ended,
    // and returns its result; the report it is handed shows how far it has come. `build` catches
    // its own exceptions and returns the queue itself.
    virtual Error buildWhileWaiting(std::function<Error(const BuildProgressReport&)> build) = 0;
};

} // namespace morvanta
