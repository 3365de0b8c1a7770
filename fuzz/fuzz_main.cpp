// The fuzz build's side of fuzz_target.h: libFuzzer supplies main, a failed property aborts so
// that it keeps the input.
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

void morvanta::fuzz::fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}
