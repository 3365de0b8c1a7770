// The desk tests' processes end as the program's does: a render or scopes build that outlasted
// shut-down's wait still uses the device objects and the stores, so when one is left the process
// ends at once instead of destroying them under it.
#pragma once

#include "desk/startup.h"

#include <gtest/gtest.h>

namespace morvanta::test {

inline void endAsTheProgramDoes() {
    endProgram(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

} // namespace morvanta::test
