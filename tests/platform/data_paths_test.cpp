// The data root's sources in their order of precedence, and the folders made below it.
#include "platform/data_paths.h"

#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::DataRootSources;

// The sources are passed in as a struct, so the test touches no environment variable. Each row
// blanks one more source than the row before. The override and the xdg value come back as they
// are, while the home folder gets a suffix: /home/u becomes /home/u/.local/share.
TEST(DataPaths, UserLocalPathFollowsItsSources) {
    struct Case {
        const char* name;
        DataRootSources sources;
        const char* expected;
    };
    const Case cases[] = {
        {"override wins", {"/data/override", "/xdg", "/home/u"}, "/data/override"},
        {"xdg without override", {"", "/xdg", "/home/u"}, "/xdg"},
        {"home without both", {"", "", "/home/u"}, "/home/u/.local/share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(morvanta::platform::resolveUserLocalPath(c.sources), c.expected) << c.name;
    }
}

// Points the data root at a folder of the running test. The root is kept by the platform code, not
// by the fixture, so the variable must be set before initDataPaths(), and the paths must be
// initialised again once it is unset, or later tests would go on with a deleted folder.
class DataRoot : public ::testing::Test {
protected:
    void SetUp() override {
        m_root =
            fs::temp_directory_path() /
            ("morvanta-paths-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was aborted may have left a folder of the same name behind.
        fs::remove_all(m_root);
        setenv("MORVANTA_USER_LOCAL", m_root.c_str(), 1);
        morvanta::platform::initDataPaths();
    }
    void TearDown() override {
        fs::remove_all(m_root);
        unsetenv("MORVANTA_USER_LOCAL");
        morvanta::platform::initDataPaths();
    }
    fs::path m_root;
};

TEST_F(DataRoot, GpuCacheFolderIsCreatedUnderTheDataRoot) {
    const std::string expected =
        m_root.string() + "/morvanta/" + morvanta::platform::appGroupId + "/gpu_cache";
    // SetUp() has already initialised the paths, so this shows that the folder is made by
    // gpuCacheDirPath() and not by the initialisation.
    EXPECT_FALSE(fs::exists(expected));
    EXPECT_EQ(morvanta::platform::gpuCacheDirPath(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // A second call finds it.
    EXPECT_EQ(morvanta::platform::gpuCacheDirPath(), expected);
}

TEST_F(DataRoot, EnvironmentIsReadOnlyAtInitialisation) {
    const std::string before = morvanta::platform::userLocalPath();
    // The stored root must survive the change until initDataPaths() runs again, which also returns
    // the new value.
    setenv("MORVANTA_USER_LOCAL", "/elsewhere", 1);
    EXPECT_EQ(morvanta::platform::userLocalPath(), before);
    EXPECT_EQ(morvanta::platform::initDataPaths(), "/elsewhere");
}

TEST_F(DataRoot, EmptyOverrideFallsBackToXdg) {
    // A variable that is set but empty counts as no override.
    setenv("MORVANTA_USER_LOCAL", "", 1);
    setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    EXPECT_EQ(morvanta::platform::initDataPaths(), m_root.string());
}

TEST_F(DataRoot, PrintedVariantLogsThePathAndWritesNothingToTheOutput) {
    const morvanta::testing::LogLines log;
    ::testing::internal::CaptureStdout();
    const std::string path = morvanta::platform::gpuCacheDirPathPrinted();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(path, morvanta::platform::gpuCacheDirPath());
    EXPECT_EQ(log.full_lines(), std::vector<std::string>{"INFO [GPU] GPU program cache: " + path});
}

TEST(DataPaths, UserContainerIdIsVersioned) {
    const std::string id = morvanta::platform::userContainerId;
    EXPECT_TRUE(id.ends_with(".v1"));
}

} // namespace
