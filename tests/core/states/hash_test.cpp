#include "core/states/hash.h"

#include <gtest/gtest.h>

namespace {

struct HashCase {
    const char* text;
    std::uint64_t hash;
};

// Reference values of the FNV-1a-64 definition; they key files that users already have.
constexpr HashCase kCases[] = {
    {"", 0xcbf29ce484222325ULL},
    {"a", 0xaf63dc4c8601ec8cULL},
    {"abc", 16654208175385433931ULL},
    {"foobar", 0x85944171f73967e8ULL},
};

TEST(Fnv1a64, MatchesReferenceValues) {
    for (const auto& c : kCases) {
        EXPECT_EQ(morvanta::fnv1a_64(c.text), c.hash) << '"' << c.text << '"';
    }
}

TEST(Fnv1a64, IsUsableAtCompileTime) {
    static_assert(morvanta::fnv1a_64("abc") == 16654208175385433931ULL);
}

TEST(Fnv1a64, HashesUtf8Bytes) {
    // "é" as UTF-8 is two bytes; the hash runs over bytes, not code points.
    EXPECT_EQ(morvanta::fnv1a_64("\xc3\xa9"), morvanta::fnv1a_64(std::string("\xc3\xa9", 2)));
    EXPECT_NE(morvanta::fnv1a_64("\xc3\xa9"), morvanta::fnv1a_64("\xc3"));
}

TEST(Fnv1a64, DecimalForm) {
    EXPECT_EQ(morvanta::fnv1a_64_decimal("abc"), "16654208175385433931");
}

TEST(Fnv1a64, HexadecimalForms) {
    EXPECT_EQ(morvanta::hash_to_hex(0xe71fa2190541574bULL, true), "e71fa2190541574b");
    EXPECT_EQ(morvanta::hash_to_hex(0xabcULL, true), "0000000000000abc");
    EXPECT_EQ(morvanta::hash_to_hex(0xabcULL, false), "abc");
    EXPECT_EQ(morvanta::hash_to_hex(0, false), "0");
}

} // namespace
