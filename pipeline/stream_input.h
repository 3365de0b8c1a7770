// The pipeline's list of input colour spaces, looked up by index, id or name. A value object.
#pragma once

#include "core/states/color_space.h"

#include <cstddef>
#include <string>
#include <vector>

namespace morvanta::processor {

// The default stream space, "rec_709_g22" with identity transforms.
states::ColorSpace make_default_stream_input_desc();

class StreamInput {
public:
    StreamInput();
    virtual ~StreamInput() = default;

    // The default descriptor for size_t(-1) or any index past the end.
    virtual const states::ColorSpace& get(std::size_t index) const;
    // -1 when no input has it; the default descriptor is not one of the inputs.
    virtual long index_of_id(const std::string& id) const;
    virtual long index_of_name(const std::string& name) const;

    // False, leaving the list as it is, when an input with that id exists.
    bool add_input(const states::ColorSpace& space);
    std::size_t size() const { return inputs.size(); }

protected:
    states::ColorSpace default_input;
    std::vector<states::ColorSpace> inputs;
};

namespace ps {

// Holds the pass-through input "by_pass".
class StreamInput : public processor::StreamInput {
public:
    StreamInput();
};

} // namespace ps

} // namespace morvanta::processor
