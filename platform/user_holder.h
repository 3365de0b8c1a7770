// The per-user data container: a folder named after a container id inside the "morvanta" folder
// of the user's data root, shared by the editor and the updater, with its preferences
// ("preferences.json": one JSON object as MessagePack). The names and paths are fixed at
// construction; get, set and reload may be called from any thread and from both programs at once.
#pragma once

#include "core/states/expected.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace morvanta::platform {

namespace impl {
class UserHolder;
}

class UserHolder : public std::enable_shared_from_this<UserHolder> {
public:
    // The preferences are read-only; the other bits belong to User.
    static constexpr int kReadOnlyPreferences = 2;

    // Creates the container folder (owner only) when it is missing; a failure shows on first
    // use. With a previous container id, preferences that exist only in that container are
    // copied over. Throws std::invalid_argument for an id that is not a plain name (empty, ".",
    // "..", or holding "/", "\", NUL or a control character), and std::runtime_error when the
    // user has no data root.
    UserHolder(std::string container_id, std::string previous_container_id, int flags);
    virtual ~UserHolder();

    int flags() const { return m_flags; }

    virtual const std::string& container_id() const;
    virtual const std::string& user_name() const;
    virtual const std::string& user_display_name() const;
    // Data root + "/morvanta/" + container id.
    virtual const std::string& container_dir() const;
    virtual const std::string& preferences_path() const;

    // The stored value, or null when there is none. 604 with the decoder's text for a file that
    // is not one MessagePack document; 605 when the container folder is missing and cannot be
    // made.
    virtual expected<nlohmann::json> get(const std::string& key) const;
    // Stores the value and replaces the file in one rename, so a writer that dies midway leaves
    // the old document. 604 "Preference db is read only" with kReadOnlyPreferences.
    virtual Error set(const nlohmann::json& value, const std::string& key);
    // Reads the file again; throws for a file that does not decode.
    virtual Error reload();

private:
    int m_flags;
    std::shared_ptr<impl::UserHolder> m_impl;
};

// MORVANTA_USER_LOCAL when set and not empty, else the system's per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share); empty when there is none.
std::string user_data_root();

// The folder whose "morvanta/<container id>" holds the profile container: MORVANTA_PROFILES_ROOT
// when set and not empty (a data root of profiles only, such as a build's demo data) while the
// user's data root holds no film profiles of that container, else user_data_root. Once profiles
// were downloaded into the user's own folder that is read, so the demo data is only read, never
// written by an update. The user's own data (settings, presets, logs, GPU cache) stays in the
// data root either way.
std::string profile_container_root(const std::string& container_id);

} // namespace morvanta::platform
