// How far the program build and the kernel warm-up after it have come, for the wait shown
// meanwhile. Written by the building threads, read by the GUI's.
#pragma once

namespace morvanta {

struct BuildProgress {
    // Warm-up steps, or program parts when `program`, done of `total`; `total` is 0 while the
    // program compiles before its parts are counted.
    int done = 0;
    int total = 0;
    bool program = false;
};

void set_build_progress(BuildProgress progress);
BuildProgress build_progress();

} // namespace morvanta
