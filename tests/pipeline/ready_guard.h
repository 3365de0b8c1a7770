// A processing guard whose readiness check always passes: the device tests have no profile
// container, and the engine renders without film profiles (their kernels then copy).
#pragma once

#include "app/processing_guard.h"

namespace morvanta::test {

struct ReadyGuard : ProcessingGuard {
    ReadyGuard() {
        setReadinessCheck([] { return true; });
    }
};

} // namespace morvanta::test
