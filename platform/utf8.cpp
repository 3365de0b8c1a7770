/*
 * Converts between UTF-8 and UTF-16, checking the input strictly in both directions. to_wide takes
 * code points one by one from decode_one, which moves the shared index only on success, and writes
 * each as one or two units. from_wide joins surrogate pairs in its own loop and writes one to four
 * bytes. The first malformed sequence discards the whole result, so an empty result for non-empty
 * input means failure.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <optional>

namespace morvanta::utf8 {

namespace {

// The next code point of `text` from `at`, advancing `at`; nullopt for anything that is not
// the shortest UTF-8 form of a scalar value.
std::optional<char32_t> decode_one(std::string_view text, std::size_t& at) {
    // The caller must keep `at` below the size, both for this read and for the unsigned
    // subtraction below.
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, point = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, point = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < static_cast<std::size_t>(length)) {
        return std::nullopt;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) {
            return std::nullopt;
        }
        point = (point << 6) | (next & 0x3f);
    }
    // `least` catches overlong forms: C0 80 decodes to 0, which is below the 0x80 that a two-byte
    // form must reach.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
        return std::nullopt;
    }
    at += static_cast<std::size_t>(length);
    return point;
}

} // namespace

std::u16string to_wide(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto point = decode_one(text, at);
        if (!point) {
            return {};
        }
        if (*point < 0x10000) {
            wide.push_back(static_cast<char16_t>(*point));
        } else {
            // U+1F600 leaves 0xf600 here; its upper ten bits give 0xd83d and its lower ten bits
            // 0xde00.
            const char32_t above = *point - 0x10000;
            wide.push_back(static_cast<char16_t>(0xd800 + (above >> 10)));
            wide.push_back(static_cast<char16_t>(0xdc00 + (above & 0x3ff)));
        }
    }
    return wide;
}

std::u16string to_wide(const char* text) {
    return text == nullptr ? std::u16string() : to_wide(std::string_view(text));
}

std::string from_wide(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        if (point >= 0xd800 && point <= 0xdbff) {
            // The end test comes first, so a high surrogate in last place is rejected without
            // reading past the text.
            if (at + 1 == text.size() || text[at + 1] < 0xdc00 || text[at + 1] > 0xdfff) {
                return {};
            }
            // The increment consumes the low surrogate, which the loop would otherwise meet next
            // and reject as unpaired.
            point = 0x10000 + ((point - 0xd800) << 10) + (text[++at] - 0xdc00);
        } else if (point >= 0xdc00 && point <= 0xdfff) {
            return {};
        }
        if (point < 0x80) {
            narrow.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            narrow.push_back(static_cast<char>(0xc0 | (point >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (point & 0x3f)));
        } else if (point < 0x10000) {
            // For U+20AC the three bytes are E2 82 AC: four bits, then six and six.
            narrow.push_back(static_cast<char>(0xe0 | (point >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3f)));
            narrow.push_back(static_cast<char>(0x80 | (point & 0x3f)));
        } else {
            narrow.push_back(static_cast<char>(0xf0 | (point >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3f)));
            narrow.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3f)));
            narrow.push_back(static_cast<char>(0x80 | (point & 0x3f)));
        }
    }
    return narrow;
}

} // namespace morvanta::utf8
