// The desk tests' processes end as the program's does: a render or scopes build that outlasted
// shut-down's wait still uses the device objects and the stores, so it is joined before they go.
#pragma once

#include "desk/startup.h"

#include <gtest/gtest.h>

namespace morvanta::test {

inline void endAsTheProgramDoes() {
    endProgram(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

} // namespace morvanta::test
