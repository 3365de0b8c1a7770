// The processing error latch: one log line per latch, silence until it is cleared.
#include "app/logger.h"
#include "app/processing_guard.h"
#include "tests/app/temp_data_root.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using ProcessingGuardTest = morvanta::test::TempDataRoot;

int linesWith(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ProcessingGuardTest, OnlyTheReportThatLatchesLogs) {
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    std::vector<std::thread> reporters;
    for (int i = 0; i < 8; ++i) {
        reporters.emplace_back([&guard] { reportProcessingError(guard, "first"); });
    }
    for (auto& reporter : reporters) {
        reporter.join();
    }
    EXPECT_FALSE(canProcess(guard));
    clearProcessingError(guard);
    EXPECT_TRUE(canProcess(guard));
    reportProcessingError(guard, "second");
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    EXPECT_EQ(linesWith(printed, "*ERROR* [Plugin] Processing error: first"), 1);
    EXPECT_EQ(linesWith(printed, "*ERROR* [Plugin] Processing error: second"), 1);
}

// Each program's guard is its own: a render failing under one leaves the other rendering, and
// only the failing one's listener hears of it, once, on the reporting thread.
TEST_F(ProcessingGuardTest, AnErrorLatchesOnlyItsOwnGuard) {
    ProcessingGuard failing;
    ProcessingGuard other;
    std::vector<std::string> heard;
    std::thread::id heardOn;
    failing.setErrorListener([&](const std::string& text) {
        heard.push_back(text);
        heardOn = std::this_thread::get_id();
    });
    other.setErrorListener([&](const std::string& text) { heard.push_back("other: " + text); });
    for (ProcessingGuard* guard : {&failing, &other}) {
        guard->setReadinessCheck([] { return true; });
    }
    std::thread::id reporter;
    std::thread([&] {
        reporter = std::this_thread::get_id();
        reportProcessingError(failing, "lost");
        reportProcessingError(failing, "lost again");
    }).join();
    EXPECT_EQ(heard, std::vector<std::string>{"lost"});
    EXPECT_EQ(heardOn, reporter);
    EXPECT_FALSE(canProcess(failing));
    EXPECT_TRUE(canProcess(other));
}

TEST_F(ProcessingGuardTest, NothingRendersWithoutADeviceOrProfiles) {
    ProcessingGuard guard;
    // No device manager is installed in this test, and no container holds film profiles.
    EXPECT_FALSE(canProcess(guard));
    guard.setReadinessCheck([] { return false; });
    EXPECT_FALSE(canProcess(guard));
}

} // namespace
