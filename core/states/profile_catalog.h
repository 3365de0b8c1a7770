// What binding a state's film and print profile references asks of the user's data container:
// its folders, the stored film profiles, the print media and the package check. The platform
// library implements it (its profile catalogue); any thread may call it.
#pragma once

#include "core/states/error.h"
#include "core/states/expected.h"
#include "core/states/print_media_entry.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvanta::states {

// The catalogue's default film profile; its default print medium is kDefaultPrintMediaId.
inline constexpr std::string_view kDefaultFilmProfileId = "adox-color-implosion-100";

// The part of a stored profile record that a reference takes over.
struct StoredProfile {
    std::string id;
    // Relative to the container folder, as the databases store it ("\LUTs\film\x.mlut").
    std::string local_path;
};

class ProfileCatalog {
public:
    virtual ~ProfileCatalog() = default;

    // Absolute folders, without a trailing separator.
    virtual std::string container_dir() const = 0;
    virtual std::string film_luts_cache_dir() const = 0;
    virtual std::string print_luts_cache_dir() const = 0;
    virtual std::string camera_luts_cache_dir() const = 0;

    // The package of the camera profile `id` relative to the container folder, made from the
    // id alone (the camera folder, the decimal hash of the id, ".clut").
    virtual std::string camera_package(const std::string& id) const = 0;

    // The highest revision of the stored film profile with that id; 602 when there is none.
    virtual expected<StoredProfile> get_film_profile(const std::string& id) const = 0;

    // A copy of the print media registry's list, in its order.
    virtual std::vector<PrintMediaEntry> print_media() const = 0;

    // Code 0 when the package that `local_path` names lies inside the container folder and can
    // be read; 605 otherwise. Paths never come from a state document: a binding derives them
    // from the profile id through this catalogue and drops them when this check refuses them.
    virtual Error check_package(const std::string& local_path) const = 0;
};

} // namespace morvanta::states
