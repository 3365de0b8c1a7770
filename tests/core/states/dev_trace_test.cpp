/*
 * Formats two messages printf-style through dev_trace and compares them with the captured log:
 * their order is kept, and a text of 2000 characters is cut to 1023.
 */
#include "core/states/dev_trace.h"

#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DevTrace, FormatsLinesIntoTheLibraryLog) {
    morvanta::testing::LogLines log;
    morvanta::dev_trace("patch size: %i with index: %i is null", 256, 7);
    morvanta::dev_trace("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(log.trace_lines(), (std::vector<std::string>{"patch size: 256 with index: 7 is null",
                                                           std::string(1023, 'x')}));
}

} // namespace
