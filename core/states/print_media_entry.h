// One print medium of the print stage: a stored print profile or one of the built-in choices,
// with the flags that binding it copies into the state.
#pragma once

#include <cstdint>
#include <string>

namespace morvanta::states {

struct PrintMediaEntry {
    std::string id;
    std::string caption;
    // The medium's LUT package relative to the user container; empty for built-in entries.
    std::string file;
    std::uint64_t id_hash = 0;
    // No print profile: binding it resets the print media reference.
    bool builtin = false;
    bool compensate_paper = false;
    bool normalize_film = false;
    // The print tool offers "Target White" only for these.
    bool adjustable = false;
    bool cineon_print_space = false;
    bool use_storage_dir = false;

    bool operator==(const PrintMediaEntry&) const = default;
};

} // namespace morvanta::states
