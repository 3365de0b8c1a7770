// Atomic file writes: the whole new text or the old file, never a torn one or a stray temporary.
#include "app/atomic_write.h"
#include "tests/app/temp_data_root.h"
#include "tests/support/no_room_for_a_temporary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AtomicWrite = morvanta::test::TempDataRoot;

// Counts the direct entries of a folder, which is how these tests detect a temporary left beside
// the target. Each test writes through atomicWriteText, then checks the surviving content and that
// count, covering replacement, failure, links and competing threads.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

TEST_F(AtomicWrite, ReplacesTheFileWholeAndMakesMissingFolders) {
    const fs::path target = m_root / "a" / "b" / "file.json";
    ASSERT_TRUE(atomicWriteText(target.string(), "first"));
    // The explicit length 7 keeps the embedded null; built from the bare literal, the string would
    // end after "se".
    ASSERT_TRUE(atomicWriteText(target.string(), std::string("se\0cond", 7)));
    EXPECT_EQ(read(target.string()), std::string("se\0cond", 7));
    EXPECT_EQ(entries(target.parent_path()), 1u);
}

TEST_F(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path work = m_root / "work";
    fs::create_directories(work);
    const fs::path target = work / "file.json";
    write(target.string(), "old");

    {
        // Scoped to this block, so the obstacle is gone before the entries are counted below.
        const morvanta::test::NoRoomForATemporary full(target); // the temporary cannot be opened
        EXPECT_FALSE(atomicWriteText(target.string(), "new"));
    }
    EXPECT_EQ(read(target.string()), "old");

    const fs::path folder = work / "folder";
    fs::create_directory(folder); // the rename cannot replace a folder
    EXPECT_FALSE(atomicWriteText(folder.string(), "new"));
    EXPECT_TRUE(fs::is_directory(folder));
    // The two are file.json and folder; a third would be a leftover temporary.
    EXPECT_EQ(entries(work), 2u);
}

// A settings file kept elsewhere behind a link: the link stays and the file it names is
// replaced, keeping its mode; a new file gets the mode the user's umask gives.
TEST_F(AtomicWrite, ALinkKeepsPointingAtTheReplacedFileWhichKeepsItsMode) {
    const fs::path real = m_root / "kept" / "settings.json";
    const fs::path link = m_root / "settings.json";
    fs::create_directories(real.parent_path());
    write(real.string(), "old");
    fs::permissions(real, fs::perms(0640));
    fs::create_symlink(real, link);
    ASSERT_TRUE(atomicWriteText(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real.string()), "new");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
    EXPECT_EQ(entries(real.parent_path()), 1u);

    // The mask is process-wide; with 027, a new file's usual 0666 becomes 0640.
    const mode_t mask = umask(027);
    const bool made = atomicWriteText((m_root / "new.json").string(), "made");
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // keep the changed mask.
    umask(mask);
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::status(m_root / "new.json").permissions(), fs::perms(0640));
}

TEST_F(AtomicWrite, ThreadsWritingOneFileEachLeaveItWhole) {
    const fs::path target = m_root / "shared.json";
    constexpr int kThreads = 8;
    constexpr int kWrites = 20;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest outlives the
        // threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread writes 256 KiB of its own letter, 'a' to 'h', so a file mixed from two
            // writers would hold differing letters.
            const std::string text(256 * 1024, static_cast<char>('a' + t));
            for (int i = 0; i < kWrites; ++i) {
                failures += !atomicWriteText(target.string(), text);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    const std::string text = read(target.string());
    // Must stop the test on a wrong size, since front() on an empty string is undefined.
    ASSERT_EQ(text.size(), 256u * 1024u);
    EXPECT_EQ(text, std::string(text.size(), text.front()));
    EXPECT_EQ(entries(m_root), 1u);
}

} // namespace
