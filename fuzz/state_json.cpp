// The state and each of its part records, the reader chosen by the document's root name (the
// state's when there is none); whatever reads must write again and read back the same.
#include "core/states/state.h"
#include "core/states/state_records.h"
#include "fuzz/fuzz_target.h"

#include <string>
#include <type_traits>

namespace {

using namespace morvanta;

template <class T>
void read_record(std::string_view text, const char* name) {
    T record;
    if (record_from_json(text, name, record).code) {
        return;
    }
    const auto written = record_to_json(record, name);
    if (!written) {
        fuzz::fail("a record that was read cannot be written");
    }
    T again;
    if (record_from_json(*written, name, again).code) {
        fuzz::fail("a written record does not read back");
    }
    const auto rewritten = record_to_json(again, name);
    if (!rewritten || *rewritten != *written) {
        fuzz::fail("a record read back writes differently");
    }
}

// The first member's name, or "" when the text does not begin like an object with one.
std::string_view root_name(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || text[at] != '{') {
        return {};
    }
    at = text.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || text[at] != '"') {
        return {};
    }
    const std::size_t end = text.find('"', at + 1);
    return end == std::string_view::npos ? std::string_view() : text.substr(at + 1, end - at - 1);
}

// Reads with the reader of the State's record that `root` names; false when none does.
bool read_named_record(std::string_view text, std::string_view root) {
    // Only its members' types and names are used.
    static State shape;
    bool found = false;
    states::for_each_state_record(shape, [&](const char* name, auto& record) {
        if (!found && root == name) {
            found = true;
            read_record<std::remove_cvref_t<decltype(record)>>(text, name);
        }
    });
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    if (!read_named_record(text, root_name(text))) {
        read_record<State>(text, "state");
    }
    return 0;
}
