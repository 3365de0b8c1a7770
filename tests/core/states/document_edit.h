// Edits of golden documents for the record tests: one change per broken or older document, so
// each table row shows only what differs from the good text.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvanta::test {

// `text` with the first `from` replaced by `to`; a missing `from` fails the calling test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the document: " << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `text` without the member `key` of the object whose members are indented by `indent` spaces,
// as the archive prints them. The value may be a scalar or an object.
inline std::string without(std::string text, const std::string& key, int indent = 8) {
    const std::string start = "\n" + std::string(indent, ' ') + "\"" + key + "\": ";
    auto from = text.find(start);
    EXPECT_NE(from, std::string::npos) << "no member " << key;
    if (from == std::string::npos) {
        return text;
    }
    auto end = from + start.size();
    if (text[end] == '{') {
        int depth = 0;
        do {
            depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
            ++end;
        } while (depth > 0 && end < text.size());
    } else {
        end = text.find_first_of(",\n", end);
    }
    if (text[end] == ',') {
        ++end;
    } else if (from > 0 && text[from - 1] == ',') {
        --from; // the last member: drop the comma before it instead
    }
    text.erase(from, end - from);
    return text;
}

// `text` with its first class version set to `version`.
inline std::string with_version(const std::string& text, int version) {
    const std::string key = "\"cereal_class_version\": ";
    const auto at = text.find(key) + key.size();
    return text.substr(0, at) + std::to_string(version) + text.substr(text.find(',', at));
}

} // namespace morvanta::test
