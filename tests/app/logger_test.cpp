// The logger's gates, its line format and the size check of the log file at start.
#include "app/logger.h"
#include "core/rx/subject.h"
#include "core/states/log_sink.h"
#include "platform/data_paths.h"
#include "tests/app/temp_data_root.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include <unistd.h>

namespace {

using LogFile = morvanta::test::TempDataRoot;

// Runs Logger objects on files under the fixture's m_root and compares what reaches stdout with
// what the file holds. The file is read while the logger still lives, so a line has to arrive
// there without waiting for the destructor. A logger takes its file in the constructor, which is
// why folders, old contents and obstacles are put in place first. Cases that end the program run
// in a child process and answer through its exit status. The last cases use the process-wide
// Logger::instance(), whose switches outlive a test.
TEST_F(LogFile, GatesDecideWhatIsWritten) {
    const struct {
        // The outer gate: the first three rows have debug on and still expect nothing, not even
        // for an error.
        bool enabled;
        // Matters for the exact text "DEBUG" alone: with it off "debug" still passes, and with it
        // on "DEVDBG" is still dropped.
        bool debug;
        const char* level;
        // Expected for the file and for stdout alike, as the gate stands before both.
        bool written;
    } rows[] = {
        {false, true, "INFO", false},   {false, true, "*ERROR*", false},
        {false, true, "DEBUG", false},  {true, false, "INFO", true},
        {true, false, "WARNING", true}, {true, false, "*ERROR*", true},
        {true, false, "DEBUG", false},  {true, true, "DEBUG", true},
        {true, true, "DEVDBG", false},  {true, false, "debug", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.level) + (row.enabled ? " on" : " off") +
                     (row.debug ? " debug" : ""));
        const std::string path = (m_root / "gates.log").string();
        std::filesystem::create_directories(m_root);
        // All rows share one path. Without this the line from the "INFO on" row would still be
        // there when the "DEBUG on" row expects an empty file.
        std::filesystem::remove(path);
        Logger logger(path);
        logger.setEnabled(row.enabled);
        logger.setDebugEnabled(row.debug);
        testing::internal::CaptureStdout();
        logger.log(row.level, "[Test]", "text");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(!read(path).empty(), row.written);
        EXPECT_EQ(!printed.empty(), row.written);
    }
}

TEST_F(LogFile, ALineIsTimeThreadLevelAndPartsEachWithABlank) {
    std::filesystem::create_directories(m_root);
    const std::string path = (m_root / "format.log").string();
    {
        Logger logger(path);
        logger.setEnabled(true);
        testing::internal::CaptureStdout();
        // Text, an int, a double and a std::string in one call: each is followed by a blank, so
        // the line ends in "5 0.5 end " before the newline.
        logger.log("INFO", "[Settings]", "Saving settings", 5, 0.5, std::string("end"));
        // A single part is written as it is, with time and thread in front but no level.
        logger.log("=====");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, read(path));
    }
    // regex_match has to consume the whole file, so a third line or a missing closing blank fails
    // as surely as a wrong date.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \{\d+\} )"
                          R"(INFO \[Settings\] Saving settings 5 0\.5 end \n)"
                          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \{\d+\} ===== \n)");
    EXPECT_TRUE(std::regex_match(read(path), line)) << read(path);
}

// The settings are saved once more while the program ends, after Qt's own statics are gone:
// that line keeps its date and time. The child exits 0 when it does.
struct LineAtExit {
    // A copy of its own, since the destructor runs when the caller's frames can no longer be
    // relied on.
    std::string path;
    // Runs inside std::exit, where a test assertion could no longer reach the parent. It therefore
    // writes the line, reads it back and turns the match into the exit status.
    ~LineAtExit() {
        Logger logger(path);
        logger.setEnabled(true);
        logger.setDebugEnabled(true);
        logger.log("DEBUG", "[Settings]", "Saving settings");
        const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \{\d+\} )"
                              R"(DEBUG \[Settings\] Saving settings \n)");
        std::ifstream file(path);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        // _exit ends the process at once with this status; calling std::exit again from a static's
        // destructor would be undefined.
        _exit(std::regex_match(text, line) ? 0 : 1);
    }
};

// Statics are destroyed in reverse order of construction, so `late` has to come first and the Qt
// calls after it. The application object sits in an inner block and is gone before the exit
// starts.
[[noreturn]] void logWhileTheProgramEnds(const std::string& path) {
    // Made before Qt's statics, so destroyed after them.
    static const LineAtExit late{path};
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are locals declared before it.
        int argc = 1;
        char name[] = "app_tests";
        char* argv[] = {name, nullptr};
        const QCoreApplication app(argc, argv);
        // What the first line of a session reads, which makes Qt's date and time statics.
        (void)QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
    }
    // The parent sees 2 only if the destructor of `late` did not get as far as its own _exit.
    std::exit(2);
}

TEST_F(LogFile, ALineKeepsItsDateAndTimeWhileTheProgramEnds) {
    std::filesystem::create_directories(m_root);
    const std::string path = (m_root / "exit.log").string();
    // The static is made in the child alone; the empty pattern accepts whatever stderr holds.
    EXPECT_EXIT(logWhileTheProgramEnds(path), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFile, TheThreadIdIsTheSystemsId) {
    std::filesystem::create_directories(m_root);
    const std::string path = (m_root / "thread.log").string();
    Logger logger(path);
    logger.setEnabled(true);
    // The id is a parameter, so gettid() runs on the thread that then calls log.
    const auto lineOf = [&](pid_t id) {
        testing::internal::CaptureStdout();
        logger.log("INFO", "[Test]", "from", id);
        return testing::internal::GetCapturedStdout();
    };
    std::string here = lineOf(gettid());
    std::string other;
    // Joined at once, so `other` is complete before it is read and two captures never overlap.
    std::thread([&] { other = lineOf(gettid()); }).join();
    for (const std::string& line : {here, other}) {
        const std::size_t from = line.find("INFO [Test] from ");
        ASSERT_NE(from, std::string::npos) << line;
        // "INFO [Test] from " has 17 characters, and the id ends at the blank after it. From
        // "{4242} INFO [Test] from 4242 " this takes "4242", which must also stand between the
        // braces.
        const std::string id = line.substr(from + 17, line.find(' ', from + 17) - from - 17);
        EXPECT_NE(line.find(" {" + id + "} INFO"), std::string::npos) << line;
    }
}

TEST_F(LogFile, AFileLargerThanTheLimitIsEmptiedAtStart) {
    std::filesystem::create_directories(m_root);
    // Both sides of the boundary: a file of exactly the limit is kept, one byte more is emptied.
    for (const long long size : {Logger::kMaxStartSize, Logger::kMaxStartSize + 1}) {
        const std::string path = (m_root / ("size" + std::to_string(size) + ".log")).string();
        write(path, std::string(static_cast<std::size_t>(size), 'x'));
        Logger logger(path);
        logger.setEnabled(true);
        testing::internal::CaptureStdout();
        logger.log("INFO", "[Test]", "after");
        testing::internal::GetCapturedStdout();
        const std::string text = read(path);
        const bool kept = size <= Logger::kMaxStartSize;
        // rfind with position 0 asks whether the text starts with the filler; a log line starts
        // with a digit, so ten characters tell the two apart.
        EXPECT_EQ(text.rfind(std::string(10, 'x'), 0) == 0, kept) << size;
        EXPECT_NE(text.find("INFO [Test] after "), std::string::npos);
    }
}

TEST_F(LogFile, TheSessionHeaderPassesTheGateLikeAnyLine) {
    std::filesystem::create_directories(m_root);
    const std::string path = (m_root / "header.log").string();
    Logger logger(path);
    logger.writeSessionHeader("MorvantaDesk", "0.1.0");
    // The gate is still closed here, so even the header leaves the file empty.
    EXPECT_EQ(read(path), "");
    logger.setEnabled(true);
    testing::internal::CaptureStdout();
    logger.writeSessionHeader("MorvantaDesk", "0.1.0");
    testing::internal::GetCapturedStdout();
    const std::string text = read(path);
    const std::string banner(54, '=');
    // "[^\n]*\\} " skips time and thread up to the closing brace. System, kernel and architecture
    // stay open because they depend on the machine.
    const std::regex header("[^\n]*\\} " + banner +
                            " \n"
                            "[^\n]*\\} INFO \\[App\\] Session start: MorvantaDesk 0\\.1\\.0 \n"
                            "[^\n]*\\} INFO \\[App\\] Build: Zoravuzaz plugin \\| GPU backend: "
                            "OpenCL \n"
                            "[^\n]*\\} INFO \\[App\\] OS: [^\n]* \\| kernel: [^\n]* \\| arch: "
                            "[^\n]* \n"
                            "[^\n]*\\} INFO \\[App\\] Qt runtime: [0-9.]+ \n"
                            "[^\n]*\\} " +
                            banner + " \n");
    EXPECT_TRUE(std::regex_match(text, header)) << text;
}

TEST_F(LogFile, AnUnopenableFileLeavesTheConsole) {
    // Opening a file does not create its parent folder, so the open fails and stdout is the one
    // place left.
    Logger logger((m_root / "missing-folder" / "x.log").string());
    EXPECT_FALSE(logger.fileOpen());
    logger.setEnabled(true);
    testing::internal::CaptureStdout();
    logger.log("INFO", "[Test]", "still here");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("still here"), std::string::npos);
}

// The logger's own folder is made while the logger is being made: a failure there is reported on
// stderr, once, instead of asking for the logger again, and the program goes on.
TEST_F(LogFile, AnUnusableLogFolderIsReportedOnceAndTheProgramGoesOn) {
    // The threadsafe style starts the test program afresh for the child, so Logger::instance() is
    // built there for the first time even if an earlier test has already made it here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = morvanta::platform::dataRootPath();
    // A regular file under the folder's name makes creating the folder fail.
    write(root + "/morvanta_logs", "a file where the folder should be");
    // Status 0 means the logger has no open file yet the program reached its end. The closing
    // "\n$" lets nothing follow the two messages on stderr.
    EXPECT_EXIT(
        {
            Logger& logger = Logger::instance();
            logger.setEnabled(true);
            logger.log("INFO", "[Test]", "still running");
            std::exit(logger.fileOpen() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "Path exists but is not a directory: .*morvanta_logs \n"
        "Failed to open log file [^\n]*zoravuzaz_plugin.log\n$");
}

// What the libraries below report reaches the log once the logger exists: a subscriber's failure
// at the emission, and core/states' lines.
TEST(LibraryLogs, ReachTheEditorsLog) {
    // Fetched before anything is reported, as the libraries' lines reach the log only once this
    // object exists.
    Logger& logger = Logger::instance();
    logger.setEnabled(true);
    testing::internal::CaptureStdout();
    {
        morvanta::rx::PublishSubject<int> subject;
        // The exception must not leave on_next: it would end the test before the second line is
        // logged.
        auto subscription = subject.subscribe([](int) { throw std::runtime_error("bad handler"); });
        subject.on_next(1);
        subscription.dispose();
    }
    morvanta::log_line(morvanta::LogLevel::info, "[States]", "a line");
    const std::string printed = testing::internal::GetCapturedStdout();
    // This logger is shared by the whole process, so it is switched off again for the tests that
    // follow.
    logger.setEnabled(false);
    EXPECT_NE(printed.find("*ERROR* [App] Subscriber failed: bad handler "), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("} INFO [States] a line \n"), std::string::npos) << printed;
}

} // namespace
