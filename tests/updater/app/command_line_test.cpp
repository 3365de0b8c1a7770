// The updater's options as getopt_long reads them.
#include "updater/app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using morvanta::updater::CommandLine;
using morvanta::updater::parse_command_line;

// Builds the argument array as a program start would: the name goes into slot 0, because
// getopt_long begins reading at index 1. The words are taken by value so that the parser gets
// writable text, and the name is inserted before any pointer is taken, since growing the vector
// can move the strings.
std::optional<CommandLine> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "StockUpdater");
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    // The closing null pointer is not part of the count: {"-c", "X"} gives a count of 3 and four
    // pointers.
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, TheEditorsArgumentsGiveMask3AndTheShortWindow) {
    const auto line = parse({"-c", "com.morvanta.desk.v1", "-l", "Product", "-t", "Product", "-p"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->container_id, "com.morvanta.desk.v1");
    // The full mask is 7. Here -p takes away 4, which leaves 3, and a mask below 7 goes with the
    // 400 window.
    EXPECT_EQ(line->mask, 3u);
    EXPECT_EQ(morvanta::updater::window_height(*line), 400);
    // A variable inherited from the caller's environment would add the suffix, so it is cleared
    // first. The title is worked out at each call: the same parsed line gives both titles.
    unsetenv("MORVANTA_TEST_MODE_PROFILES");
    EXPECT_EQ(morvanta::updater::window_title(*line), "Morvanta Profiles: Product");
    setenv("MORVANTA_TEST_MODE_PROFILES", "", 1);
    EXPECT_EQ(morvanta::updater::window_title(*line),
              "Morvanta Profiles: Product (profiles test mode)");
    unsetenv("MORVANTA_TEST_MODE_PROFILES");
}

TEST(CommandLine, FormsThatMeanTheSame) {
    struct Case {
        std::vector<std::string> words;
        std::string container;
        std::uint32_t mask;
        int height;
    };
    // "--cont" works because getopt_long accepts an unambiguous prefix of a long option. -m takes
    // 2 from the mask, so -p and -m together leave 7 - 4 - 2 = 1. A plain word does not end the
    // scan, and the last -c wins.
    const Case cases[] = {
        {{"--cont=X"}, "X", 7, 480},
        {{"-c", "X"}, "X", 7, 480},
        {{"-cX"}, "X", 7, 480},
        {{"--container", "X", "--disable-print-media"}, "X", 5, 400},
        {{"-p", "-m"}, morvanta::updater::kDefaultContainerId, 1, 400},
        {{"-pm"}, morvanta::updater::kDefaultContainerId, 1, 400},
        {{"word", "-c", "Y"}, "Y", 7, 480},
        {{"-c", "A", "-c", "B"}, "B", 7, 480},
        {{"--published-mode", "--scale-mode-off"}, morvanta::updater::kDefaultContainerId, 7, 480},
    };
    // getopt_long keeps its position in globals, so parsing case after case in one process also
    // needs each call to begin its scan afresh.
    for (const Case& c : cases) {
        const auto line = parse(c.words);
        ASSERT_TRUE(line) << ::testing::PrintToString(c.words);
        EXPECT_EQ(line->container_id, c.container) << ::testing::PrintToString(c.words);
        EXPECT_EQ(line->mask, c.mask) << ::testing::PrintToString(c.words);
        EXPECT_EQ(morvanta::updater::window_height(*line), c.height)
            << ::testing::PrintToString(c.words);
    }
}

TEST(CommandLine, AnEmptyTitleFallsBackToTheLicenceName) {
    const auto line = parse({"-l", "Licence", "-t", ""});
    ASSERT_TRUE(line);
    // rfind with position 0 matches only at the start, so a suffix added by the environment does
    // not matter here.
    EXPECT_EQ(morvanta::updater::window_title(*line).rfind("Morvanta Profiles: Licence", 0), 0u);
    const auto sign = parse({"-i"});
    ASSERT_TRUE(sign);
    EXPECT_FALSE(sign->sign_with_user_id);
}

TEST(CommandLine, UnknownOptionsAndMissingArgumentsAreRefused) {
    // A refusal is an empty optional, not a line with defaults. "--title" and "-c" are known
    // options that stand last, with no word left to be their argument.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"-o"}, {"-f"}, {"--bogus"}, {"--title"}, {"-c"}}) {
        EXPECT_FALSE(parse(words)) << ::testing::PrintToString(words);
    }
}

} // namespace
