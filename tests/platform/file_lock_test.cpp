/*
 * Checks that FileLockSlot admits no more holders at once than the count it is given, across
 * processes and across threads of one process. The two waiting tests have the same shape: take all
 * slots, let one more holder try, pause for 300 ms, see that it still waits, then give up a slot
 * and see it get in. The constructor is what blocks, and destroying the object through
 * std::optional::reset() frees the slot. The last test covers a prefix whose files cannot be made,
 * where held() must be false.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using morvanta::utils::FileLockSlot;

namespace {

// Returns a path prefix, not a folder: slot files start with "slot-" inside a folder that is
// emptied first.
std::string slots_prefix() {
    const fs::path folder = fs::path(::testing::TempDir()) /
                            ("file-lock-slots-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return (folder / "slot-").string();
}

} // namespace

// Two slots: a third holder, in another process, waits until one of the two is given up. The
// process is made first, so that it shares none of the holders' open files.
TEST(FileLockSlot, AHolderPastTheCountWaitsForAFreeSlot) {
    const std::string prefix = slots_prefix();
    int go[2];
    int ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The child blocks here until the parent holds both slots, so its own attempt is sure to
        // come third. It leaves through _exit, which skips the exit handlers and output buffers
        // inherited from the parent.
        char byte = 0;
        const bool went = ::read(go[0], &byte, 1) == 1;
        const FileLockSlot third(prefix, 2);
        const bool told = went && third.held() && ::write(ready[1], "x", 1) == 1;
        ::_exit(told ? 0 : 1);
    }
    ::close(go[0]);
    ::close(ready[1]);
    std::optional<FileLockSlot> first(std::in_place, prefix, 2);
    const FileLockSlot second(prefix, 2);
    ASSERT_TRUE(first->held());
    ASSERT_TRUE(second.held());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = -1;
    // With WNOHANG, 0 means that the child is still running, so it has not got past the
    // constructor.
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the third holder did not wait";

    first.reset();
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(go[1]);
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A thread of the holding process waits as another process does.
TEST(FileLockSlot, AThreadOfTheHoldingProcessWaitsToo) {
    const std::string prefix = slots_prefix();
    std::optional<FileLockSlot> held(std::in_place, prefix, 1);
    ASSERT_TRUE(held->held());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        const FileLockSlot slot(prefix, 1);
        got = slot.held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(got);
    held.reset();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(FileLockSlot, AFolderThatCannotHoldTheFilesHoldsNothing) {
    const FileLockSlot slot("/nonexistent-folder/slot-", 2);
    EXPECT_FALSE(slot.held());
}
