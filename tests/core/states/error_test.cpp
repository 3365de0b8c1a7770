/*
 * Covers the error type, its category and the formatter of error texts. An Error pairs a code with
 * a text; its message is the text when there is one and the category's wording otherwise. The
 * codes convert to std::error_code, so an error's truth value is simply whether its code is
 * non-zero, and expected throws with the Error inside when value() finds no value.
 */
#include "core/states/error.h"
#include "core/states/expected.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::Error;
using morvanta::ErrorCategory;
using morvanta::ErrorCode;

TEST(Error, MessageFallsBackToTheCategoryText) {
    struct Case {
        ErrorCode code;
        const char* text;
        const char* message;
    };
    // With an empty text, not_found and failed both end at the fallback wording. The last row
    // shows that a text wins even over ok.
    const Case cases[] = {
        {ErrorCode::ok, "", "OK"},
        {ErrorCode::not_supported_format, "", "Not supported format"},
        {ErrorCode::not_found, "", "Unknown error"},
        {ErrorCode::failed, "", "Unknown error"},
        {ErrorCode::not_found, "Gate x not found: ", "Gate x not found: "},
        {ErrorCode::ok, "kept whatever the code", "kept whatever the code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Error(c.code, c.text).message(), c.message) << static_cast<int>(c.code);
    }
}

TEST(Error, DefaultIsSuccessAndFailureIsTheCodesTruthValue) {
    const Error ok;
    EXPECT_FALSE(ok.code);
    EXPECT_EQ(ok.code.value(), 0);
    EXPECT_TRUE(ok.text.empty());
    // Standard categories compare by address, so the category has to be one shared instance.
    EXPECT_EQ(&ok.code.category(), &ErrorCategory::instance());

    const Error failure(ErrorCode::file_access_failed, "x");
    EXPECT_TRUE(failure.code);
    EXPECT_EQ(failure.code.value(), 605);
}

TEST(Error, CodesConvertImplicitlyToTheMorvantaCategory) {
    const std::error_code code = ErrorCode::read_only;
    EXPECT_EQ(code.value(), 604);
    EXPECT_STREQ(code.category().name(), "Morvanta");
    EXPECT_EQ(&code.category(), &ErrorCategory::instance());
}

TEST(Error, ConditionOfTheCategoryMatchesAnyCategoryWithTheSameValue) {
    // The match comes from the condition's category, which the standard comparison also asks; the
    // code's own category would refuse it.
    const std::error_condition not_found(602, ErrorCategory::instance());
    EXPECT_TRUE(std::error_code(602, std::system_category()) == not_found);
    EXPECT_TRUE(std::error_code(602, std::generic_category()) == not_found);
    EXPECT_FALSE(std::error_code(603, std::system_category()) == not_found);
    // The other direction keeps the standard rule: a system condition does not match our code.
    EXPECT_FALSE(morvanta::make_error_code(ErrorCode::not_found) ==
                 std::error_condition(602, std::system_category()));
}

TEST(FormatErrorText, PrefixesTheFormattedText) {
    EXPECT_EQ(morvanta::format_error_text("Could not find profile repository: %s", "grain"),
              "Morvanta error: Could not find profile repository: grain");
    EXPECT_EQ(morvanta::format_error_text("%d%%", 5), "Morvanta error: 5%");
}

TEST(FormatErrorText, CutsALongTextAt1023Characters) {
    const std::string long_text(2000, 'a');
    const std::string result = morvanta::format_error_text("%s", long_text.c_str());
    // The limit applies to the formatted text before the prefix is added, so the result is 16
    // characters longer than 1023.
    EXPECT_EQ(result, "Morvanta error: " + std::string(1023, 'a'));
}

TEST(Expected, ValueOfAnErrorThrowsCarryingTheError) {
    const morvanta::expected<int> result =
        morvanta::unexpected(Error(ErrorCode::not_found, "missing"));
    try {
        (void)result.value();
        FAIL() << "value() did not throw";
    } catch (const std::bad_expected_access<Error>& e) {
        EXPECT_EQ(e.error().code.value(), 602);
        EXPECT_EQ(e.error().message(), "missing");
    }
}

} // namespace
