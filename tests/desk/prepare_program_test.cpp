// `MorvantaDesk --prepare-gpu-program`, as ./run.sh runs it before the first start: the program
// it builds is the one a start of the editor finds in the user's data root, a second run builds
// nothing, a lost part is all it builds again, and it writes nowhere but the program cache.
#include "platform/data_paths.h"
#include "tests/desk/ended_runs.h"
#include "tests/desk/program_cached.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kShared = MORVANTA_TEST_DATA_ROOT;

struct Ended {
    int exitCode = -1;
    std::string output;
};

// The program as run.sh starts it, with `root` as the user's data root, from `folder`.
Ended prepare(const fs::path& root, const fs::path& folder) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MORVANTA_USER_LOCAL", QString::fromStdString(root.string()));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(folder.string()));
    program.start(MORVANTA_DESK_PROGRAM, {"--prepare-gpu-program"});
    // A cold build of every part on a loaded machine.
    if (!program.waitForFinished(30 * 60 * 1000) || program.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {program.exitCode(), program.readAllStandardOutput().toStdString() +
                                    program.readAllStandardError().toStdString()};
}

// Whether the editor, with `root` as its data root, finds the program for its device cached.
bool editorFindsTheProgram(const fs::path& root) {
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    return morvanta::test::programCached();
}

// A file's inode: a cache file rewritten is renamed over the old one, so it changes.
std::map<fs::path, ino_t> inodes(const fs::path& folder) {
    std::map<fs::path, ino_t> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0) {
            found[entry.path().filename()] = status.st_ino;
        }
    }
    return found;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PrepareGpuProgram : public ::testing::Test {
protected:
    void SetUp() override {
        morvanta::test::removeEndedRuns(kShared, "prepare-");
        m_run = kShared / ("prepare-" + std::to_string(::getpid()));
        fs::remove_all(m_run);
        fs::create_directories(m_run / "cwd");
    }
    void TearDown() override { fs::remove_all(m_run); }

    // A data root of its own whose cache is the tests' shared one, or a copy of it.
    fs::path dataRoot(const std::string& name, bool copied) {
        const fs::path container = m_run / name / "morvanta" / "com.morvanta.film";
        fs::create_directories(container);
        fs::create_directories(kShared / "gpu_cache");
        if (copied) {
            fs::create_directory(container / "gpu_cache");
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(kShared / "gpu_cache")) {
                // Other test processes write beside their files meanwhile.
                if (entry.path().filename().string().find(".tmp-") == std::string::npos) {
                    fs::copy_file(entry.path(), container / "gpu_cache" / entry.path().filename(),
                                  error);
                }
            }
        } else {
            fs::create_directory_symlink(kShared / "gpu_cache", container / "gpu_cache");
        }
        return m_run / name;
    }

    fs::path m_run;
};

TEST_F(PrepareGpuProgram, FillsTheCacheTheEditorReadsAndBuildsOnlyWhatIsMissing) {
    // Filled in the shared cache first, so that the later runs over a copy have little to build.
    const fs::path shared = dataRoot("shared", false);
    const Ended first = prepare(shared, m_run / "cwd");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(editorFindsTheProgram(shared));

    const fs::path root = dataRoot("own", true);
    const fs::path cache = root / "morvanta" / "com.morvanta.film" / "gpu_cache";
    // A device the settings name that is not there: the one a start would choose instead.
    const fs::path settings = cache.parent_path() / "morvanta_settings.json";
    std::ofstream(settings) << R"({"morvanta preferences": {"cereal_class_version": 1, )"
                            << R"("system": {"cereal_class_version": 6, )"
                            << R"("device id": "Nobody: no such device"}}})";
    ASSERT_TRUE(editorFindsTheProgram(root));

    // Nothing to do: nothing built, no file replaced, nothing said.
    const std::map<fs::path, ino_t> before = inodes(cache);
    const Ended again = prepare(root, m_run / "cwd");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(inodes(cache), before);

    // One part lost: that one is built again, the others are kept.
    fs::path lost;
    for (const auto& [name, inode] : before) {
        fs::rename(cache / name, m_run / "aside");
        const bool needed = !editorFindsTheProgram(root);
        fs::rename(m_run / "aside", cache / name);
        if (needed) {
            lost = name;
            break;
        }
    }
    ASSERT_FALSE(lost.empty()) << "no file of the cache holds a part of the program";
    fs::remove(cache / lost);
    const Ended rebuilt = prepare(root, m_run / "cwd");
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.output;
    EXPECT_NE(rebuilt.output.find("GPU program: 1 of 1 parts"), std::string::npos)
        << rebuilt.output;
    EXPECT_TRUE(editorFindsTheProgram(root));
    std::map<fs::path, ino_t> after = inodes(cache);
    ASSERT_EQ(after.count(lost), 1u);
    after.erase(lost);
    std::map<fs::path, ino_t> kept = before;
    kept.erase(lost);
    EXPECT_EQ(after, kept);

    // Read, not replaced: the editor's first start stores its own choice.
    const nlohmann::json stored = nlohmann::json::parse(readFile(settings), nullptr, false);
    EXPECT_EQ(stored.value("/morvanta preferences/system/device id"_json_pointer, std::string()),
              "Nobody: no such device");
    EXPECT_TRUE(fs::is_empty(m_run / "cwd"));
}

} // namespace
