// Runs the GPU program build on Qt's thread pool behind a GpuCompileDialog, for the device
// manager (installed at start-up with DeviceManager::install). GUI thread.
#pragma once

#include "gpu/framework/device_manager_build_waiter.h"

class GpuCompileWaiter final : public morvanta::DeviceManagerBuildWaiter {
public:
    // A widget application exists and this is its thread: a dialog cannot be made otherwise.
    bool canWait() const override;
    // Shows the dialog application-modal over the active window until the build has finished
    // (or the user closed it), then waits for the build's result.
    morvanta::Error buildWhileWaiting(
        std::function<morvanta::Error(const morvanta::BuildProgressReport&)> build) override;
};
