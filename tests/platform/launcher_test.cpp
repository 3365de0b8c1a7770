// The launcher starts real programs made here (small shell scripts) and waits for them.
#include "platform/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::platform::Launcher;

// Each test works in a folder of its own under the system's temporary directory, writes programs
// into it and has a Launcher start them as child processes. The usual path is script(),
// set_program(), set_arguments() where needed, then run(), which installs a callback before
// launching so that an Outcome pairs the returned error with the pid and status the callback got.
// Some scripts leave a file in the same folder, and the test reads it after the launcher has
// returned.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        m_folder =
            fs::temp_directory_path() / ("launcher-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // With the error_code overload a failed removal is not thrown as a filesystem error, so
        // cleaning up doesn't fail a test that passed.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // An executable script with the given body.
    std::string script(const std::string& name, const std::string& body) const {
        const fs::path path = m_folder / name;
        // The unnamed stream closes at the end of this statement. That has to come before the
        // launch, since Linux can refuse to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // Runs the launcher and records what its callback got.
    struct Outcome {
        morvanta::Error error;
        // Zero means that the callback has not run; a failed start is reported as -1, so the two
        // stay distinct.
        int pid = 0;
        int status = 0;
        int calls = 0;
    };
    static Outcome run(Launcher& launcher) {
        Outcome outcome;
        // The callback refers to this call's local outcome, so it is valid only until this
        // function returns. Calling this function again puts a fresh callback in place before
        // launching.
        launcher.set_callback([&](int pid, int status) {
            outcome.pid = pid;
            outcome.status = status;
            ++outcome.calls;
        });
        outcome.error = launcher.run(1);
        return outcome;
    }

    fs::path m_folder;
};

TEST_F(LauncherTest, ArgumentsArriveUnchangedWithoutAShell) {
    // printf repeats its format for each argument and ends each with a NUL, a byte no argument can
    // contain, so spaces and quotes can't blur where one ends.
    const fs::path record = m_folder / "argv";
    Launcher launcher;
    ASSERT_FALSE(
        launcher.set_program(script("record", "printf '%s\\0' \"$@\" > '" + record.string() + "'"))
            .code);
    launcher.set_arguments({"ignored"});
    // A shell would split, expand or unquote several of these, and would take the first as its own
    // option.
    const std::vector<std::string> arguments{"-c", "a b", "it's", "$(x)", "\"quoted\"", "ünï"};
    launcher.set_arguments(arguments);
    EXPECT_EQ(launcher.get_pid(), -1);
    const Outcome outcome = run(launcher);
    EXPECT_FALSE(outcome.error.code) << outcome.error.message();
    EXPECT_GT(outcome.pid, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(launcher.get_pid(), -1);

    std::ifstream in(record, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> received;
    // Each NUL closes one argument: the bytes "-c\0a b\0" give "-c" and "a b", and the search past
    // the last NUL ends the loop.
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
        received.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(received, arguments);
}

TEST_F(LauncherTest, TheExitIsReported) {
    const struct {
        const char* name;
        const char* body;
        // A program ended by a signal is reported as 128 plus the signal's number, so signal 9
        // gives 137. The script sends it to itself through $$, the shell's own pid.
        int status;
        bool failed;
        const char* message;
    } cases[] = {
        {"success", "exit 0", 0, false, ""},
        {"exit 3", "exit 3", 3, true, "exited with status 3"},
        {"killed", "kill -9 $$", 128 + 9, true, "was ended by signal 9"},
    };
    for (const auto& c : cases) {
        Launcher launcher;
        ASSERT_FALSE(launcher.set_program(script(c.name, c.body)).code);
        const Outcome outcome = run(launcher);
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_GT(outcome.pid, 0) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(bool(outcome.error.code), c.failed) << c.name;
        if (c.failed) {
            EXPECT_EQ(outcome.error.code, ErrorCode::unsuccessful_reply) << c.name;
            EXPECT_NE(outcome.error.message().find(c.message), std::string::npos)
                << outcome.error.message();
        }
    }
}

TEST_F(LauncherTest, AMissingProgramIsRefusedAndNothingStarts) {
    Launcher launcher;
    const morvanta::Error refused = launcher.set_program((m_folder / "missing").string());
    EXPECT_EQ(refused.code, ErrorCode::not_found);
    EXPECT_EQ(refused.message(), "Unknown error");
    launcher.set_arguments({"-c", "a b"});
    const Outcome outcome = run(launcher);
    EXPECT_EQ(outcome.error.code, ErrorCode::unsuccessful_reply);
    // The refused path was not kept: the message has nothing between its two spaces, where the
    // program would stand.
    EXPECT_EQ(outcome.error.message(), "Morvanta error: CreateProcess failed for  \"-c\" \"a b\"");
    EXPECT_EQ(outcome.pid, -1);
    EXPECT_EQ(outcome.status, -1);
    // The callback runs once even when nothing started, with -1 for both values.
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(LauncherTest, AReadableFileThatCannotRunFailsToStart) {
    const fs::path text = m_folder / "notes.txt";
    // A stream creates its file without execute permission, so the program is accepted as an
    // existing file and fails only when it is started.
    std::ofstream(text) << "not a program\n";
    Launcher launcher;
    ASSERT_FALSE(launcher.set_program(text.string()).code);
    const Outcome outcome = run(launcher);
    EXPECT_EQ(outcome.error.code, ErrorCode::unsuccessful_reply);
    EXPECT_EQ(outcome.pid, -1);
}

TEST_F(LauncherTest, WithoutACallbackItStillWaits) {
    const fs::path done = m_folder / "done";
    Launcher launcher;
    ASSERT_FALSE(
        launcher.set_program(script("slow", "sleep 0.2; touch '" + done.string() + "'")).code);
    // The script creates its file after a pause of 0.2 s, so the file is there on return only if
    // the launcher waited for the exit.
    EXPECT_FALSE(launcher.run(0).code);
    EXPECT_TRUE(fs::exists(done));
}

} // namespace
