/*
 * Copies what is left of the stream into one string for ProfileList::from_json to parse.
 */
#include "core/states/profile_list.h"

#include <sstream>

namespace morvanta::states::detail {

expected<std::string> read_index_stream(std::istream& stream) {
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) {
        return unexpected(Error(ErrorCode::failed, "The preset index could not be read"));
    }
    return text.str();
}

} // namespace morvanta::states::detail
