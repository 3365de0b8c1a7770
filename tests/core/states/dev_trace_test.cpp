#include "core/states/dev_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DevTrace, FormatsLinesIntoTheInstalledSinkAndDropsThemWithoutOne) {
    std::vector<std::string> lines;
    const morvanta::DevTraceSink before =
        morvanta::install_dev_trace_sink([&](const std::string& line) { lines.push_back(line); });
    morvanta::dev_trace("patch size: %i with index: %i is null", 256, 7);
    morvanta::dev_trace("%s", std::string(2000, 'x').c_str());

    const morvanta::DevTraceSink mine = morvanta::install_dev_trace_sink(nullptr);
    EXPECT_TRUE(mine);
    morvanta::dev_trace("dropped");
    morvanta::install_dev_trace_sink(before);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "patch size: 256 with index: 7 is null");
    EXPECT_EQ(lines[1], std::string(1023, 'x'));
}

} // namespace
