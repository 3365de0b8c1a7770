// How far the program build and the kernel warm-up after it have come, for the wait shown
// meanwhile. Written by the build's thread, read by the GUI's.
#pragma once

namespace morvanta {

struct BuildProgress {
    // Warm-up steps done of `total`; `total` is 0 while the program itself compiles.
    int done = 0;
    int total = 0;
};

void set_build_progress(BuildProgress progress);
BuildProgress build_progress();

} // namespace morvanta
