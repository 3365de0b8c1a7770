// Test support: a golden document edited one way per table row, so that version and
// broken-document cases stay one line each. Edits go through the JSON tree (members keep their
// written order); `replaced` is for faults a JSON value cannot express (NaN, 1e400).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace morvanta::testing {

// Keeps the members in their written order.
using Json = nlohmann::ordered_json;

// The document after `edit`, printed as the archive prints it (four-space indentation).
inline std::string edited(const std::string& document, const std::function<void(Json&)>& edit) {
    Json json = Json::parse(document);
    edit(json);
    return json.dump(4);
}

// `text` with the first `from` replaced by `to`; a missing `from` fails the calling test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the document: " << from;
        return text;
    }
    text.replace(at, from.size(), to);
    return text;
}

namespace detail {

// Calls `visit` on every object at `depth` (the root object is depth 0) in document order
// until it returns true.
inline bool visit_objects(Json& json, int depth, const std::function<bool(Json&)>& visit) {
    if (depth == 0) {
        return json.is_object() && visit(json);
    }
    if (json.is_object() || json.is_array()) {
        for (Json& child : json) {
            if (visit_objects(child, depth - 1, visit)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace detail

// `document` without the first member `key` (in document order) among the objects at `depth`:
// 1 is the root's members, 2 a record's own members, 3 those of its nested groups. A missing
// member fails the calling test.
inline std::string without(const std::string& document, const std::string& key, int depth = 2) {
    bool found = false;
    std::string text = edited(document, [&](Json& json) {
        found = detail::visit_objects(json, depth - 1,
                                      [&](Json& object) { return object.erase(key) > 0; });
    });
    if (!found) {
        ADD_FAILURE() << "no member " << key << " at depth " << depth;
    }
    return text;
}

// `document` with its first class version (in document order) set to `version`.
inline std::string with_version(const std::string& document, int version) {
    bool found = false;
    const std::function<bool(Json&)> set = [&](Json& json) {
        if (json.is_object() && json.contains("cereal_class_version")) {
            json["cereal_class_version"] = version;
            return true;
        }
        if (json.is_object() || json.is_array()) {
            for (Json& child : json) {
                if (set(child)) {
                    return true;
                }
            }
        }
        return false;
    };
    std::string text = edited(document, [&](Json& json) { found = set(json); });
    if (!found) {
        ADD_FAILURE() << "the document has no class version";
    }
    return text;
}

} // namespace morvanta::testing
