// The profile packages' key is a setting read at the program's start-up: the application object
// takes it from the settings file before anything renders, never writes it to the log, and a
// malformed value gives the built-in key back.
#include "app/app_paths.h"
#include "app/settings_store.h"
#include "desk/morvanta_app.h"
#include "gpu/kernels/profile_key.h"
#include "platform/data_paths.h"
#include "tests/desk/ended_runs.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A data root of this process whose settings hold `key` as the package key, logging on.
void prepareSettings(const std::string& key) {
    const fs::path shared = MORVANTA_TEST_DATA_ROOT;
    morvanta::test::removeEndedRuns(shared, "package-key-");
    // Kept for the process: the log stays open on its file.
    const fs::path root = shared / ("package-key-" + std::to_string(::getpid()));
    fs::create_directories(root);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    SettingsStore settings;
    settings.settings().system.enableLog = true;
    settings.settings().system.profilePackageKey = key;
    settings.saveSettings();
}

// The program's application object, as its entry makes it.
void startProgram() {
    static int argc = 1;
    static std::string program = "package_key_tests";
    static char* argv[] = {program.data(), nullptr};
    MorvantaApp app(argc, argv);
}

TEST(PackageKeySetting, TheKeyOfTheSettingsIsUsedAndNeverLogged) {
    const std::string key = "00112233445566778899AABBCCDDEEFF0123456789abcdef0f1e2d3c4b5a6978";
    prepareSettings(key);
    startProgram();
    const morvanta::ProfileKey expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78};
    EXPECT_EQ(morvanta::profile_key(), expected);
    const std::string log = lower(readText(logFilePath()));
    ASSERT_NE(log.find("morvanta app constructing"), std::string::npos) << "nothing was logged";
    EXPECT_EQ(log.find(lower(key)), std::string::npos);
    EXPECT_EQ(log.find(lower(key).substr(0, 16)), std::string::npos);
}

TEST(PackageKeySetting, AMalformedKeyGivesTheBuiltInKeyBack) {
    for (const std::string& bad :
         {std::string("0011zz"), std::string(64, 'g'), std::string(66, 'a'), std::string()}) {
        prepareSettings(bad);
        morvanta::set_profile_key(morvanta::ProfileKey(morvanta::kProfileKeySize, 7));
        startProgram();
        EXPECT_EQ(morvanta::profile_key(), morvanta::built_in_profile_key()) << bad;
        const std::string log = readText(logFilePath());
        EXPECT_NE(log.find("The profile package key of the settings is not 64 hexadecimal digits"),
                  std::string::npos)
            << log;
        if (!bad.empty()) {
            EXPECT_EQ(log.find(bad), std::string::npos) << "the value was logged";
        }
        // The program's store saves when the application goes: the default is written back.
        EXPECT_NE(readText(settingsFilePath()).find(builtInProfilePackageKeyText()),
                  std::string::npos);
    }
}

} // namespace
