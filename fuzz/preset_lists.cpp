// The effect-preset lists: a document either reads whole, with an index that finds every preset
// by its id, or leaves the list as it was.
#include "core/states/profile_list.h"
#include "fuzz/fuzz_target.h"

#include <sstream>
#include <string>

namespace {

using namespace morvanta;

template <class List>
void read_list(const std::string& text) {
    List list;
    std::istringstream stream(text);
    if (List::from_json(list, stream).code) {
        if (!list.profiles.empty() || !list.profile_index.empty()) {
            fuzz::fail("a list that did not read changed");
        }
        return;
    }
    for (const auto& item : list.profiles) {
        const auto found = list.find_by_id(item.id);
        if (!found || found->id != item.id) {
            fuzz::fail("a preset of the list is not found by its id");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text_of(data, size));
    // The damage list's root is "dirt", the others' "film": a text holding neither name reads
    // as neither, so only one side needs the whole parse.
    if (text.find("\"dirt\"") != std::string::npos) {
        read_list<states::FilmDamageProfileList>(text);
    }
    if (text.find("\"film\"") != std::string::npos || text.find("\"dirt\"") == std::string::npos) {
        read_list<states::BloomProfileList>(text);
        read_list<states::GrainProfileList>(text);
        read_list<states::HalationProfileList>(text);
    }
    return 0;
}
