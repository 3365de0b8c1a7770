// A safe replace that the system refuses: the target is left as it was and the cause is named.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a lost original would fail the
// comparison with its text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Both targets fail with ENOENT for different reasons: the first lies in a folder that does not
// exist, the second is a link that leads nowhere.
TEST(SafeReplace, APathThatVanishedIsNamedAndNothingIsLeft) {
    const fs::path folder = fs::temp_directory_path() / ("replace-" + std::to_string(::getpid()));
    fs::create_directories(folder / "kept");
    std::ofstream(folder / "kept" / "original.txt") << "original";
    const struct {
        const char* name;
        fs::path target;
    } cases[] = {
        {"a removed folder", folder / "removed" / "photo.jpg"},
        {"a link to a removed file", folder / "kept" / "link.jpg"},
    };
    // The link dangles from the start, since removed.jpg is never created.
    fs::create_symlink(folder / "removed.jpg", folder / "kept" / "link.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const morvanta::utils::SafeReplaceResult result =
            morvanta::utils::replace_file_safely(c.target.string(), "new bytes");
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, ENOENT);
        EXPECT_EQ(morvanta::utils::write_failure_cause(result.error),
                  "its folder was deleted or moved");
    }
    EXPECT_EQ(readText(folder / "kept" / "original.txt"), "original");
    // The two entries are original.txt and link.jpg; a temporary file left by the failed replace
    // would be a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept"), fs::directory_iterator{}), 2);
    // The replace must not create the missing folder in order to succeed.
    EXPECT_FALSE(fs::exists(folder / "removed"));
    fs::remove_all(folder);
}

// The numbers that mean the same to the user as those a real failure gives in the Apply tests.
TEST(WriteFailureCause, NamesWhatTheUserCanActOn) {
    // Several numbers may share one text: EDQUOT, a used-up quota, reads as a full disk. EIO
    // stands for errors without a text of their own, which fall back to the system's message, and
    // 0, no error, gives an empty text.
    const struct {
        int error;
        const char* cause;
    } cases[] = {
        {0, ""},
        {EDQUOT, "there is no space left on the disk"},
        {EPERM, "there is no permission to write in its folder"},
        {ENOTDIR, "its folder was deleted or moved"},
        {EIO, "the system reported: Input/output error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvanta::utils::write_failure_cause(c.error), c.cause) << c.error;
    }
}

} // namespace
