// The sidecar check on files of a temporary folder, with a package check that says what the
// test wants: which files pass, get a sidecar, are deleted, and what is published.
#include "updater/app/file_verification.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::updater::sidecar_path;
using morvanta::updater::verify_files;

// A missing file reads as an empty string, which never equals a 32-digit digest.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file; the temporary stream is closed when the statement ends, so the content
// is complete for the next call.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives 32 lower-case hex digits without a line break, the one form in which a sidecar is
// accepted.
std::string md5(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Gives each test a folder of its own and hooks that write what verify_files does into the members
// below, where the test compares it. The random number in the folder name keeps runs at the same
// time apart.
class VerificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder =
            fs::temp_directory_path() / ("verification-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Packages named "good…" load; others do not.
    morvanta::updater::VerifyHooks hooks() {
        // The hooks hold a pointer to the fixture, so they may not outlive the test that asked for
        // them.
        morvanta::updater::VerifyHooks h;
        h.path_of = [this](const std::string& id) -> std::optional<std::string> {
            if (id == "no-row") {
                return std::nullopt;
            }
            // The path is returned whether or not the file exists, so a missing package differs
            // from an id without a row.
            return (m_folder / id).string();
        };
        h.announce = [this](const std::string& id) { announced.push_back(id); };
        h.package_check = [this](const std::string& path) {
            // Counts how often the sidecar did not settle the matter and the package itself had to
            // be judged.
            ++checks;
            return fs::path(path).filename().string().rfind("good", 0) == 0;
        };
        h.progress = [this](std::uint64_t p) { progress.push_back(p); };
        h.report = [this](const morvanta::Error& e) { reports.push_back(e); };
        return h;
    }

    fs::path m_folder;
    std::vector<std::string> announced;
    std::vector<std::uint64_t> progress;
    std::vector<morvanta::Error> reports;
    int checks = 0;
};

TEST_F(VerificationTest, ASidecarIsKeptOnlyInItsCanonicalForm) {
    const std::string content = "package bytes";
    // The expected number of checks is 0 where the sidecar alone proves the package and 1 where
    // the package has to be loaded.
    struct Case {
        const char* name;
        std::optional<std::string> sidecar;
        int checks;
        // The sidecar grown to this length (a sparse file) after the text.
        std::uintmax_t grown_to = 0;
    };
    const Case cases[] = {
        {"correct", md5(content), 0},
        {"missing", std::nullopt, 1},
        {"upper case", QByteArray::fromStdString(md5(content)).toUpper().toStdString(), 1},
        {"line break", md5(content) + "\n", 1},
        {"other digest", md5("other"), 1},
        // Never read whole; replaced by the 32 digits.
        {"the digest, then a gigabyte", md5(content), 1, std::uintmax_t{1} << 30},
    };
    for (const Case& c : cases) {
        const fs::path package = m_folder / "good-package";
        write(package, content);
        // The cases share one package name, so the sidecar left by the case before is removed;
        // otherwise "missing" would find a valid one.
        fs::remove(sidecar_path(package.string()));
        if (c.sidecar) {
            write(sidecar_path(package.string()), *c.sidecar);
        }
        if (c.grown_to != 0) {
            // Growing the file adds zero bytes after the digest. Its first 32 characters stay
            // correct, so only the length, 1,073,741,824 bytes, gives it away.
            fs::resize_file(sidecar_path(package.string()), c.grown_to);
        }
        checks = 0;
        EXPECT_EQ(verify_files({"good-package"}, hooks()), 0) << c.name;
        EXPECT_EQ(checks, c.checks) << c.name;
        // Whatever was there before, a package that passes ends up with the canonical sidecar.
        EXPECT_EQ(read(sidecar_path(package.string())), md5(content)) << c.name;
        EXPECT_TRUE(fs::exists(package)) << c.name;
    }
}

TEST_F(VerificationTest, FourIdsPublishAQuarterEachThenTheOutcome) {
    for (const char* name : {"good-1", "good-2", "good-3", "good-4"}) {
        write(m_folder / name, name);
    }
    EXPECT_EQ(verify_files({"good-1", "good-2", "good-3", "good-4"}, hooks()), 0);
    // After item i of n the value is i * 100 / n, here 25, 50, 75, 100. One more value gives the
    // outcome: 100 with no failures, 0 otherwise.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{25, 50, 75, 100, 100}));
    EXPECT_EQ(announced, (std::vector<std::string>{"good-1", "good-2", "good-3", "good-4"}));

    progress.clear();
    write(m_folder / "broken", "truncated");
    // A broken package in third place neither ends the loop nor holds back the percentages; it
    // shows only in the result and in the last value.
    EXPECT_EQ(verify_files({"good-1", "good-2", "broken", "good-4"}, hooks()), 1);
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{25, 50, 75, 100, 0}));
}

TEST_F(VerificationTest, BrokenAndMissingPackagesCountAndOnlyAFailedDeleteIsReported) {
    write(m_folder / "broken-1", "x");
    write(m_folder / "broken-2", "y");
    // All three count as failures. The two broken files are deleted without a report, while
    // deleting the missing one fails, and that gives the single report checked below.
    EXPECT_EQ(verify_files({"broken-1", "missing", "broken-2"}, hooks()), 3);
    EXPECT_FALSE(fs::exists(m_folder / "broken-1"));
    EXPECT_FALSE(fs::exists(m_folder / "broken-2"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code.value(), 605);
    EXPECT_EQ(reports[0].message(),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// A checksum of a package that is gone would only be an orphan; a good package keeps its own.
TEST_F(VerificationTest, ADeletedPackageTakesItsSidecarWithIt) {
    write(m_folder / "broken", "damaged bytes");
    // The digest belongs to other bytes, so it does not match and the package check decides; a
    // matching one would have let the broken file pass.
    write(sidecar_path((m_folder / "broken").string()), md5("the bytes it had"));
    write(m_folder / "good", "sound bytes");
    write(sidecar_path((m_folder / "good").string()), md5("sound bytes"));
    EXPECT_EQ(verify_files({"broken", "good"}, hooks()), 1);
    EXPECT_FALSE(fs::exists(m_folder / "broken"));
    EXPECT_FALSE(fs::exists(sidecar_path((m_folder / "broken").string())));
    EXPECT_EQ(read(sidecar_path((m_folder / "good").string())), md5("sound bytes"));
}

TEST_F(VerificationTest, AnIdWithoutARowIsSkippedNotCounted) {
    write(m_folder / "good-1", "a");
    EXPECT_EQ(verify_files({"no-row", "good-1"}, hooks()), 0);
    EXPECT_EQ(announced, std::vector<std::string>{"good-1"});
    // The skipped id still counts in the total: 1 of 2 gives 50 though nothing was announced for
    // it, then 100 for good-1 and 100 for the outcome.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{50, 100, 100}));
    EXPECT_TRUE(reports.empty());
}

// With no items there is no percentage to divide; only the outcome is published, and no failures
// means 100.
TEST_F(VerificationTest, AnEmptyListPublishes100) {
    EXPECT_EQ(verify_files({}, hooks()), 0);
    EXPECT_EQ(progress, std::vector<std::uint64_t>{100});
}

} // namespace
