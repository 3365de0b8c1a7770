// Folder creation and the extension rule.
#include "pipeline/file_utils.h"
#include "tests/pipeline/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Folders are not treated specially, so a dot in a folder name counts when the file has none.
// Lower-casing touches ASCII letters only: B becomes b while Ä stays.
TEST(FileUtils, ExtensionIsTheTextAfterTheLastDotLowerCased) {
    const struct {
        const char* path;
        const char* extension;
    } rows[] = {
        {"IMG_0001.JPG", "jpg"},       {"archive.tar.gz", "gz"}, {"README", ""},
        {"C:/a.d/readme", "d/readme"}, {"photo.", ""},           {"x.ÄB", "Äb"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fileExtension(row.path), row.extension) << row.path;
    }
}

// Gives each test an empty folder; the process id in its name keeps test programs running at once
// apart.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("morvanta-files-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left; a missing folder is no
        // error.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

TEST_F(Folder, EnsureDirectoryCreatesParentsAndLeavesWhatExists) {
    const fs::path deep = m_root / "new" / "sub" / "ünï";
    {
        // The second call meets an existing folder and must be as silent as the first.
        morvanta::test::LogCapture log;
        ensureDirectory(deep.string());
        ensureDirectory(deep.string());
        EXPECT_EQ(log.take(), "");
    }
    EXPECT_TRUE(fs::is_directory(deep));

    const fs::path file = m_root / "file";
    // The temporary stream closes at the end of this statement, so the text is written before
    // ensureDirectory looks.
    std::ofstream(file) << "keep";
    morvanta::test::LogCapture log;
    ensureDirectory(file.string());
    EXPECT_NE(log.take().find("WARNING [Filesystem] Path exists but is not a directory: " +
                              file.string()),
              std::string::npos);
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(Folder, EnsureDirectoryUnderAFileLogsTheError) {
    const fs::path file = m_root / "file";
    std::ofstream(file) << "x";
    morvanta::test::LogCapture log;
    // The parent is a regular file, so creation must fail; an exception escaping the call would
    // fail the test.
    ensureDirectory((file / "sub").string());
    EXPECT_NE(log.take().find("*ERROR* [Filesystem] Filesystem error creating directory: "),
              std::string::npos);
}

} // namespace
