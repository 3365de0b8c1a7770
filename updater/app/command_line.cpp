/*
 * Turns the argument vector into a CommandLine and derives the window's title and size from it.
 * Parsing starts from the struct's defaults and changes only what an option names, so the window
 * functions can take any CommandLine, parsed or default. The option table, the short option string
 * and the usage text describe the same options and have to be changed together.
 */
#include "updater/app/command_line.h"

#include <getopt.h>

#include <cstdlib>

namespace morvanta::updater {

namespace {

// Long options without a letter start at 256, above any character code, so they cannot collide
// with a short option in the switch.
enum LongOnly { kPublishedMode = 256, kScaleModeOff };

const option kOptions[] = {
    {"container", required_argument, nullptr, 'c'},
    {"root-path", required_argument, nullptr, 'd'},
    {"disable-camera", no_argument, nullptr, 'p'},
    {"disable-print-media", no_argument, nullptr, 'm'},
    {"licensename", required_argument, nullptr, 'l'},
    {"title", required_argument, nullptr, 't'},
    {"published-mode", no_argument, nullptr, kPublishedMode},
    {"scale-mode-off", no_argument, nullptr, kScaleModeOff},
    {"sign-without-user-id", no_argument, nullptr, 'i'},
    {nullptr, 0, nullptr, 0},
};

} // namespace

std::optional<CommandLine> parse_command_line(int argc, char* const* argv) {
    CommandLine line;
    // 0 starts a fresh scan, also when a caller parsed before.
    optind = 0;
    opterr = 1;
    for (;;) {
        // A colon after a letter means that it takes an argument. When an option with a value is
        // repeated, the last one wins. Words that are not options are passed over without an
        // error.
        const int result = getopt_long(argc, argv, "c:d:l:t:pmi", kOptions, nullptr);
        switch (result) {
        case -1:
            return line;
        case 'c':
            line.container_id = optarg;
            break;
        case 'd':
            line.root_path = optarg;
            break;
        case 'l':
            line.licence_name = optarg;
            break;
        case 't':
            line.title = optarg;
            break;
        case 'p':
            // Clears the camera bit: 7 becomes 3, and with -m as well 1. The film bit has no
            // option that clears it.
            line.mask &= ~std::uint32_t{4};
            line.camera_disabled = true;
            break;
        case 'm':
            line.mask &= ~std::uint32_t{2};
            line.print_disabled = true;
            break;
        case 'i':
            line.sign_with_user_id = false;
            break;
        case kPublishedMode:
            break;
        case kScaleModeOff:
            line.scale_mode_off = true;
            break;
        // getopt_long returns '?' here for an unknown option or a missing argument. What was
        // parsed up to then is dropped.
        default:
            return std::nullopt;
        }
    }
}

std::string usage_text(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Brings the film, print media and camera profiles of a data container up to date.\n"
           "  -c, --container ID          the per-user data container\n"
           "  -d, --root-path PATH        the data root of the container\n"
           "  -l, --licensename NAME      the product name\n"
           "  -t, --title TEXT            the text after the window title's prefix\n"
           "  -p, --disable-camera        leave out the camera profiles\n"
           "  -m, --disable-print-media   leave out the print media\n"
           "  -i, --sign-without-user-id  sign in without the user id\n"
           "      --published-mode        accepted, no effect\n"
           "      --scale-mode-off        accepted, no effect\n";
}

std::string window_title(const CommandLine& line) {
    std::string title =
        "Morvanta Profiles: " + (line.title.empty() ? line.licence_name : line.title);
    // Only the variable's presence counts, so an empty value turns the suffix on too.
    if (std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr) {
        title += " (profiles test mode)";
    }
    return title;
}

int window_width() {
    return 720;
}

int window_height(const CommandLine& line) {
    // One kind left out gives the same height as both.
    return line.camera_disabled || line.print_disabled ? 400 : 480;
}

} // namespace morvanta::updater
