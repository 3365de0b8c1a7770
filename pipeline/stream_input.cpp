/*
 * Searches the list from the front by id or name and hands out references into it, which a later
 * add_input may invalidate as the vector grows.
 */
#include "pipeline/stream_input.h"

namespace morvanta::processor {

states::ColorSpace make_default_stream_input_desc() {
    return states::ColorSpace();
}

StreamInput::StreamInput()
    : default_input(make_default_stream_input_desc()) {}

const states::ColorSpace& StreamInput::get(std::size_t index) const {
    // The lookups' -1, converted to size_t, is past any end and so selects the default.
    return index < inputs.size() ? inputs[index] : default_input;
}

long StreamInput::index_of_id(const std::string& id) const {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].id == id) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// add_input does not compare names: the first of several equal ones is found.
long StreamInput::index_of_name(const std::string& name) const {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].name == name) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

bool StreamInput::add_input(const states::ColorSpace& space) {
    if (index_of_id(space.id) >= 0) {
        return false;
    }
    inputs.push_back(space);
    return true;
}

namespace ps {

StreamInput::StreamInput() {
    add_input(states::ColorSpace::pass_through());
}

} // namespace ps

} // namespace morvanta::processor
