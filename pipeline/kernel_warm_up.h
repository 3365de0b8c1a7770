// Dispatches every kernel a render can use once, on a few pixels: the CPU driver compiles each
// kernel for its work-group size at its first dispatch (a fraction of a second each), and this
// moves that cost from the first render to the program build. Installed at start-up as the
// device manager's program warm-up.
#pragma once

#include <string>

namespace morvanta {
struct State;
}

namespace morvanta::processor {

// Turns every stage of the film chain on (the application starts with the film and the print
// off), keeping each stage's settings.
void enableEveryEffect(State& state);

// Upload, the film chains with every effect on (full frame and viewport, each grain kind, with
// and without the overscan), the histogram and the read-back, on `command_queue`. Never throws
// and reports nothing to the user; false, after logging why, when a dispatch failed. Before each
// kernel it names it in warmUpMarkerPath (each dispatch then waited for) and removes the file at
// the end, so a process that dies in the driver leaves the kernel it died in.
bool warmUpRenderKernels(const void* command_queue);

// "<data root>/kernel_warm_up.txt": the kernel name, then the warm-up step, one line each.
std::string warmUpMarkerPath();

// What a warm-up that did not end left: "<kernel> (<step>)", empty when none; the marker is
// removed, so it is told once.
std::string takeUnfinishedWarmUp();

} // namespace morvanta::processor
