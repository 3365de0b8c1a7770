// Test support: a golden document edited one way per table row, so that version and
// broken-document cases stay one line each.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace morvanta::testing {

// Keeps the members in their written order.
using Json = nlohmann::ordered_json;

inline std::string edited(const std::string& document, const std::function<void(Json&)>& edit) {
    Json json = Json::parse(document);
    edit(json);
    return json.dump(4);
}

// The text with its first `from` replaced, for faults JSON values cannot express (NaN, 1e400).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        throw std::logic_error("the document has no " + from);
    }
    text.replace(at, from.size(), to);
    return text;
}

} // namespace morvanta::testing
