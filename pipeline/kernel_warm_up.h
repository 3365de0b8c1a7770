// Dispatches every kernel a render can use once, on a few pixels: the CPU driver compiles each
// kernel for its work-group size at its first dispatch (a fraction of a second each), and this
// moves that cost from the first render to the program build. Installed at start-up as the
// device manager's program warm-up.
#pragma once

#include "gpu/framework/device_manager.h"

#include <memory>
#include <string>

namespace morvanta {
struct State;
}

namespace morvanta::platform {
class CoreAssetsManager;
}

namespace morvanta::processor {

// Turns every stage of the film chain on (the application starts with the film and the print
// off), keeping each stage's settings.
void enableEveryEffect(State& state);

// The application's default look with the film catalogue's folders: what the warm-up reads of
// the catalogue, taken on the thread that owns it (the GUI thread).
State warmUpBaseState(const platform::CoreAssetsManager& catalogue);

// The warm-up the program installs with the device manager: warmUpBaseState of `catalogue`
// taken when a build is asked for, the renders on the build's thread. Shared: the device manager
// keeps the warm-up past the one who installed it.
DeviceManager::ProgramWarmUp
programWarmUp(std::shared_ptr<const platform::CoreAssetsManager> catalogue);

// Upload, the film chains from `base` with every effect on (full frame and viewport, with and
// without the frame placed by the gate, once for each pick the chain's table names), the damage's
// patch counts, the histogram and the read-back, on `command_queue`, telling `report` (which may
// be empty) the steps done. Never throws and reports nothing to the user; false, after logging
// why, when a dispatch failed. Before each kernel it names it in warmUpMarkerPath (each dispatch
// then waited for) and removes the file at the end, so a process that dies in the driver leaves
// the kernel it died in.
bool warmUpRenderKernels(const void* command_queue, const State& base,
                         const BuildProgressReport& report = {});

// "<data root>/kernel_warm_up.txt": the kernel name, then the warm-up step, one line each.
std::string warmUpMarkerPath();

// What a warm-up that did not end left: "<kernel> (<step>)", empty when none; the marker is
// removed, so it is told once.
std::string takeUnfinishedWarmUp();

// A process that dies of a fatal signal (abort, segmentation fault, bus error, illegal
// instruction, arithmetic fault), as a driver crash ends it, leaves the kernel it enqueued last
// and the signal in driverCrashPath, then ends as it would have: the handler that was there before
// runs. Installed once per process by the start-up; later calls do nothing.
void recordDriverCrashes();

// "<data root>/gpu_driver_crash.txt": the kernel name (empty before the first dispatch), then the
// signal, one line each.
std::string driverCrashPath();

// What a process that died so left: "the kernel <kernel> last dispatched, <signal>", "<signal>"
// when it had dispatched nothing, empty when none; the record is removed, so it is told once.
std::string takeDriverCrash();

} // namespace morvanta::processor
