// What the film profile catalogue publishes: the film profile records and the print media, each
// list in its source's order. A plain value.
#pragma once

#include "core/states/print_media_entry.h"
#include "platform/film_profile_record.h"

#include <vector>

namespace morvanta::platform {

struct FilmProfilesState {
    std::vector<FilmProfileRecord> films;
    std::vector<states::PrintMediaEntry> print_media;

    bool operator==(const FilmProfilesState&) const = default;
};

} // namespace morvanta::platform
