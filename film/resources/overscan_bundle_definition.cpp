/*
 * Looks a gate's shape up by id, in list order, and throws when none matches.
 */
#include "film/resources/overscan_bundle_definition.h"

#include "core/states/error.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morvanta {

namespace {

bool same_id(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

const GateImageDefinition& OverscanBundleDefinition::find_shape(std::string_view shape_id) const {
    for (const GateImageDefinition& shape : shapes) {
        if (same_id(shape.state.id, shape_id)) {
            return shape;
        }
    }
    // The %s below needs a terminated string, which a string_view does not promise.
    const std::string id(shape_id);
    throw std::runtime_error(format_error_text("Gate %s not found: ", id.c_str()));
}

} // namespace morvanta
