/*
 * Checks the conversion between UTF-8 and UTF-16 and the file streams and environment lookup that
 * take or return UTF-8 text. Conversions signal bad input with an empty result, streams signal it
 * through their state, and the lookup returns an empty string. The stream tests work on real files
 * in a temporary folder, so they also show that a refused name leaves nothing on disk.
 */
#include "platform/utf8.h"
#include "platform/utils.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Utf8, ConvertsValidTextAndRefusesInvalidText) {
    struct Case {
        const char* name;
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii", "film.mlut", u"film.mlut"},
        {"cyrillic", "\xd0\xbf\xd0\xbb\xd1\x91\xd0\xbd\xd0\xba\xd0\xb0",
         u"\u043f\u043b\u0451\u043d\u043a\u0430"},
        {"three bytes", "\xe2\x82\xac", u"\u20ac"},
        {"outside the basic plane", "\xf0\x9f\x8e\x9e", u"\U0001F39E"},
        {"last scalar value", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        // Each text goes through the std::string and the const char* overload and then back again,
        // so both directions must agree on the same pair.
        EXPECT_EQ(morvanta::utf8::to_wide(c.narrow), c.wide) << c.name;
        EXPECT_EQ(morvanta::utf8::to_wide(c.narrow.c_str()), c.wide) << c.name;
        EXPECT_EQ(morvanta::utf8::from_wide(c.wide), c.narrow) << c.name;
    }

    const char* invalid[] = {
        "\xff",             // never a UTF-8 byte
        "a\x80",            // a continuation byte without a lead
        "\xc0\xaf",         // overlong "/"
        "\xe0\x80\xaf",     // overlong "/" in three bytes
        "\xed\xa0\x80",     // a surrogate code point
        "\xe2\x82",         // truncated at the end
        "\xe2\x28\xa1",     // a lead followed by ASCII
        "\xf4\x90\x80\x80", // past U+10FFFF
    };
    for (const char* text : invalid) {
        // One bad sequence discards the whole text: "a\x80" does not come back as "a". The result
        // equals that of an empty input, so a caller that must tell them apart has to check the
        // input.
        EXPECT_TRUE(morvanta::utf8::to_wide(text).empty()) << text;
    }
    EXPECT_TRUE(morvanta::utf8::to_wide(static_cast<const char*>(nullptr)).empty());

    // A high surrogate at the end, a low one at the start and a high one alone. The last is the
    // first half of the pair for U+1F39E in the table above.
    const std::u16string unpaired[] = {u"a\xd800", u"\xdc00z", std::u16string(1, u'\xd83c')};
    for (const auto& text : unpaired) {
        EXPECT_TRUE(morvanta::utf8::from_wide(text).empty());
    }
}

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "morvanta-utf8-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

TEST(Utf8Streams, WriteAndReadAFileInACyrillicFolder) {
    const TempFolder temp;
    const std::string folder = temp.path() + "/\xd0\x9f\xd0\xbb\xd1\x91\xd0\xbd\xd0\xba\xd0\xb0/"
                                             "\xd0\x9a\xd0\xbe\xd0\xb4\xd0\xb0\xd0\xba";
    const std::string file = folder + "/\xd1\x84\xd0\xb8\xd0\xbb\xd1\x8c\xd0\xbc.mlut";
    ASSERT_FALSE(morvanta::utils::create_directories(folder).code);

    // The explicit length of 13 is needed because the first byte is zero. The CR LF and the zero
    // byte would reveal any text-mode translation or a cut at the terminator.
    const std::string bytes("\x00\x01\r\n\xff payload", 13);
    {
        // The inner block closes the stream, so the bytes are flushed before the size is read.
        morvanta::utf8::ofstream out(file, std::ios::binary);
        ASSERT_TRUE(out.is_open());
        out << bytes;
    }
    // The name reaches the system as the same bytes, not re-encoded.
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(file)));
    EXPECT_EQ(fs::file_size(file), bytes.size());

    morvanta::utf8::ifstream in(file.c_str(), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    const std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(read, bytes);

    // Output mode alone truncates; the input flag is added by the stream itself.
    morvanta::utf8::ofstream(file) << "x";
    morvanta::utf8::ifstream again;
    again.open(file, std::ios::binary);
    std::string text;
    again >> text;
    // The 13 earlier bytes must be gone. Without truncation the second byte, 0x01, would still
    // follow the "x" and be read with it.
    EXPECT_EQ(text, "x");
}

TEST(Utf8Streams, AFailedOpenShowsInTheStreamState) {
    const TempFolder temp;
    const std::string cases[] = {
        temp.path() + "/missing.json",
        temp.path() + "/bad\xff.json",
        temp.path() + std::string("/a\0b", 4),
        "",
    };
    for (const auto& path : cases) {
        morvanta::utf8::ifstream in(path);
        EXPECT_FALSE(in.is_open()) << path;
        EXPECT_TRUE(in.fail()) << path;
    }
    // The missing file is left out here because opening it for writing would simply create it. A
    // missing parent folder takes its place.
    for (const auto& path : {cases[1], cases[2], temp.path() + "/no/such/folder/f"}) {
        morvanta::utf8::ofstream out(path);
        EXPECT_FALSE(out.is_open()) << path;
        EXPECT_TRUE(out.fail()) << path;
    }
    EXPECT_FALSE(fs::exists(temp.path() + "/bad\xff.json"));
    // A name cut at its zero byte would have created "a", so its absence shows that the whole name
    // was refused.
    EXPECT_FALSE(fs::exists(temp.path() + "/a"));
    morvanta::utf8::ifstream null_path(static_cast<const char*>(nullptr));
    EXPECT_TRUE(null_path.fail());
}

TEST(Utf8Getenv, ReadsUnsetAndEmptyAlikeAndKeepsNonAscii) {
    const char* name = "MORVANTA_UTF8_TEST_VARIABLE";
    ::unsetenv(name);
    EXPECT_EQ(morvanta::utf8::getenv(name), "");
    ::setenv(name, "", 1);
    EXPECT_EQ(morvanta::utf8::getenv(name), "");
    const std::string value =
        "/home/\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xb7\xd0\xbe\xd0\xb2\xd0\xb0"
        "\xd1\x82\xd0\xb5\xd0\xbb\xd1\x8c";
    ::setenv(name, value.c_str(), 1);
    EXPECT_EQ(morvanta::utf8::getenv(name), value);
    ::setenv(name, "broken\xff", 1);
    // A value that is not valid UTF-8 reads as empty, so callers cannot tell it from an unset
    // variable.
    EXPECT_EQ(morvanta::utf8::getenv(name), "");
    ::unsetenv(name);
    EXPECT_EQ(morvanta::utf8::getenv(""), "");
}

} // namespace
