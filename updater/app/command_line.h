// The updater's command line: the options the editor passes (container, product name, title,
// the kinds to leave out), the window title and size they give, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvanta::updater {

// The container used when none is named (a test container, never the editor's).
inline constexpr const char* kDefaultContainerId = "com.morvanta.stockupdater.test";
inline constexpr const char* kDefaultLicenceName = "Morvanta Plugin";

struct CommandLine {
    std::string container_id = kDefaultContainerId;
    std::string root_path;
    std::string licence_name = kDefaultLicenceName;
    std::string title;
    bool scale_mode_off = false;
    // Profile kinds: 1 films (always), 2 print media, 4 camera profiles.
    std::uint32_t mask = 7;
    bool camera_disabled = false;
    bool print_disabled = false;
    bool sign_with_user_id = true;
};

// Parses with getopt_long (GNU rules: abbreviations, grouping, words moved behind the options).
// Empty for an unknown option or a missing argument; getopt_long has then written its
// diagnostic to stderr.
std::optional<CommandLine> parse_command_line(int argc, char* const* argv);

std::string usage_text(const std::string& program);

// "Morvanta Profiles: " and the title (the licence name when the title is empty), with
// " (profiles test mode)" when MORVANTA_TEST_MODE_PROFILES exists.
std::string window_title(const CommandLine& line);

int window_width();
// 400 when a kind was left out, else 480.
int window_height(const CommandLine& line);

} // namespace morvanta::updater
