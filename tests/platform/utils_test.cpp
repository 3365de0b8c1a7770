#include "platform/utils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied before the variable changes, because the pointer from getenv may
    // become invalid with the next setenv or unsetenv. A null value means that the variable is
    // removed.
    ScopedEnv(const char* name, const char* value)
        : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    // Empty means the variable did not exist, which is different from existing with an empty
    // value.
    std::optional<std::string> m_old;
};

class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place and returns a pointer into this buffer,
        // so the string must be writable and m_path must copy the result before it goes away.
        std::string pattern = (fs::temp_directory_path() / "morvanta-utils-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(FileName, TakesTheTextAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Both slash kinds separate, even mixed within one path, and a path that ends in a separator
    // has an empty name.
    const Case cases[] = {
        {"C:\\data\\film.mlut", "film.mlut"},
        {"film.mlut", "film.mlut"},
        {"/home/u/LUTs/film/film.mlut", "film.mlut"},
        {"LUTs\\film/mixed\\film.mlut", "film.mlut"},
        {"folder/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvanta::utils::file_name(c.path), c.name) << c.path;
    }
}

TEST(FileStem, CutsBeforeTheLastDot) {
    struct Case {
        const char* name;
        const char* stem;
    };
    // The last dot counts even at the start, so ".hidden" has an empty stem, whereas
    // std::filesystem would return the whole name.
    const Case cases[] = {
        {"film.mlut", "film"}, {"a.b.c", "a.b"}, {"notes", "notes"}, {".hidden", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvanta::utils::file_stem(c.name), c.stem) << c.name;
    }
    // The folder "y.z" holds a dot too, so the name is taken first and the stem cut from that.
    EXPECT_EQ(morvanta::utils::file_stem(morvanta::utils::file_name("/x/y.z/film.mlut")), "film");
}

TEST(CheckAccess, ReportsAMissingFileWith605) {
    const TempFolder folder;
    const std::string missing = (folder.path() / "missing.mlut").string();
    const auto error = morvanta::utils::check_access(missing, 4);
    EXPECT_EQ(error.code.value(), 605);
    EXPECT_EQ(error.message(), "Morvanta error: File " + missing +
                                   " could not be found or has no certain permissions");

    // The length 7 keeps the zero byte inside the string. A check that passed it on as a C string
    // would stop there, find the existing /etc and report success.
    EXPECT_EQ(morvanta::utils::check_access(std::string("/etc\0/x", 7), 0).code.value(), 605);
    EXPECT_EQ(morvanta::utils::check_access("", 0).code.value(), 605);
}

TEST(CheckAccess, AcceptsAnExistingReadableFile) {
    const TempFolder folder;
    const fs::path file = folder.path() / "film.mlut";
    std::ofstream(file) << "x";
    // The modes are the bits of POSIX access: 0 asks for existence, 2 for writing, 4 for reading
    // and 6 for both.
    for (const int mode : {0, 2, 4, 6}) {
        const auto error = morvanta::utils::check_access(file.string(), mode);
        EXPECT_FALSE(error.code) << mode;
        EXPECT_TRUE(error.text.empty()) << mode;
    }
    if (::geteuid() != 0) { // root may write anything
        // With only the read bit left, mode 2 must fail while mode 4 still passes. The folder
        // stays writable, so the file can still be deleted afterwards.
        fs::permissions(file, fs::perms::owner_read);
        EXPECT_EQ(morvanta::utils::check_access(file.string(), 2).code.value(), 605);
        EXPECT_FALSE(morvanta::utils::check_access(file.string(), 4).code);
    }
}

TEST(CreateDirectories, MakesMissingParentsAndAcceptsAnExistingFolder) {
    const TempFolder folder;
    const fs::path nested = folder.path() / "a" / "b" / "c";
    EXPECT_FALSE(morvanta::utils::create_directories(nested.string()).code);
    EXPECT_TRUE(fs::is_directory(nested));
    const auto again = morvanta::utils::create_directories(nested.string());
    EXPECT_FALSE(again.code);
    EXPECT_TRUE(again.text.empty());
}

TEST(CreateDirectories, FailsWith400AndTheSystemsText) {
    const TempFolder folder;
    const fs::path file = folder.path() / "file";
    std::ofstream(file) << "x";
    // The three failures are a regular file where the folder should be, a path below a regular
    // file, and an empty path. The text comes from the system, so it is only required to be
    // present.
    for (const fs::path& path : {file, file / "below", fs::path()}) {
        const auto error = morvanta::utils::create_directories(path.string());
        EXPECT_EQ(error.code.value(), 400) << path;
        EXPECT_FALSE(error.text.empty()) << path;
    }
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReplaceFile, ReplacesTheTargetOrLeavesItAsItWas) {
    using morvanta::utils::ReplaceFailure;
    const TempFolder folder;
    const fs::path target = folder.path() / "settings.json";
    const fs::path temporary = folder.path() / "settings.json.tmp";
    std::ofstream(target) << "old";

    EXPECT_EQ(morvanta::utils::replace_file(target, temporary, "new"), ReplaceFailure::none);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::exists(temporary));

    // A temporary in a missing folder cannot be opened.
    EXPECT_EQ(morvanta::utils::replace_file(target, folder.path() / "no" / "tmp", "lost"),
              ReplaceFailure::open);
    // The failure came before the target was touched, so the earlier content is still there.
    EXPECT_EQ(read_text(target), "new");

    // A folder in the target's place cannot be replaced by a file.
    const fs::path occupied = folder.path() / "occupied";
    fs::create_directories(occupied / "inside");
    EXPECT_EQ(morvanta::utils::replace_file(occupied, temporary, "lost"), ReplaceFailure::rename);
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    // Here the temporary was opened and the rename failed afterwards, so the failing call has to
    // remove it itself.
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(ProcessExists, TellsRunningFromEndedProcesses) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stream buffers that the child inherited from the test
        // program.
        _exit(0);
    }
    // Until it is reaped, an ended child stays in the process table as a zombie and its id would
    // still count as existing.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(morvanta::utils::process_exists(getpid()));
    EXPECT_TRUE(morvanta::utils::process_exists(1)); // another user's may not be signalled
    EXPECT_FALSE(morvanta::utils::process_exists(child));
    // To kill, 0 and -1 mean groups of processes, not one process. 1 << 40 does not fit a 32-bit
    // pid_t, and cutting it down would give 0.
    for (const std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        EXPECT_FALSE(morvanta::utils::process_exists(id)) << id;
    }
}

TEST(Base64Decode, SkipsWhatIsOutsideTheAlphabet) {
    struct Case {
        const char* input;
        std::string bytes;
    };
    // Each character carries six bits and only whole bytes come out: "TWE" has 18 bits and gives
    // two bytes, a lone "T" has 6 and gives none.
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TWE", "Ma"},
        {"TW\r\nFu", "Man"},
        {"T", ""},
        {"", ""},
        {"TQ==", "M"},
        {" T W F u ", "Man"},
        {"TWFuTWFu", "ManMan"},
        {"+/8=", "\xfb\xff"},
        {"==TWFu==", "Man"},
        {"T\xc3\xa9WFu", "Man"},
    };
    for (const auto& c : cases) {
        // The old content shows that decoding replaces the vector instead of appending to it.
        std::vector<std::uint8_t> out = {1, 2, 3};
        morvanta::base64_decode(c.input, out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.input;
    }
}

TEST(NowUtc, IsTheCurrentTimeMinusTheStandardOffset) {
    struct Case {
        const char* zone;
        long offset; // seconds east of UTC
    };
    // Zones without daylight-saving rules, so the answer does not depend on the date.
    const Case cases[] = {{"UTC0", 0}, {"XST-3", 3 * 3600}, {"YST5", -5 * 3600}};
    for (const auto& c : cases) {
        const ScopedEnv zone("TZ", c.zone);
        ::tzset();
        // Reading the clock before and after lets the second change during the call without
        // failing the test.
        const auto before = static_cast<std::int64_t>(std::time(nullptr));
        const std::int64_t stamp = morvanta::utils::now_utc();
        const auto after = static_cast<std::int64_t>(std::time(nullptr));
        // With the clock at 1700000000, "XST-3" must give 1699989200 and "YST5" 1700018000. POSIX
        // zone strings count west as positive, hence the reversed signs.
        EXPECT_GE(stamp, before - c.offset) << c.zone;
        EXPECT_LE(stamp, after - c.offset) << c.zone;
    }
    ::tzset();
}

TEST(LogFilePath, EnvironmentOverridesAndTheTemporaryFolderFallback) {
    const TempFolder temp;
    // Declared after the folder, so TMPDIR is restored before the folder is deleted.
    const ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    {
        const ScopedEnv log("MORVANTA_LOGFILE", "/var/log/m.txt");
        morvanta::init_log_file_path();
        EXPECT_EQ(morvanta::log_file_path(), "/var/log/m.txt");
    }
    // An empty variable counts as unset. The cast gives both list elements the type const char*,
    // without which the loop would not compile.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        const ScopedEnv log("MORVANTA_LOGFILE", value);
        morvanta::init_log_file_path();
        EXPECT_EQ(morvanta::log_file_path(), (temp.path() / "MorvantaPluginLog.txt").string());
    }
    morvanta::init_log_file_path();
}

TEST(LogFilePath, IsSetBeforeMain) {
    EXPECT_FALSE(morvanta::log_file_path().empty());
}

} // namespace
