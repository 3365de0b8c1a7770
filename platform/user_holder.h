// The per-user data container: a folder named after a container id inside the "morvanta" folder
// of the user's data root, shared by the editor and the updater. Immutable after construction,
// so any thread may read it.
#pragma once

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

    // Creates the container folder when it is missing (a failure shows on first use). Throws
    // std::invalid_argument for an id that is empty, absolute or holds a "." or ".." component,
    // which would place the container outside the data root's "morvanta" folder, and
    // std::runtime_error when the user has no data root.
    UserHolder(std::string container_id, int flags);
    virtual ~UserHolder();

    int flags() const { return m_flags; }

    virtual const std::string& container_id() const;
    // Data root + "/morvanta/" + container id; the id may hold "/", making it two levels deep.
    virtual const std::string& container_dir() const;

private:
    int m_flags;
    std::shared_ptr<impl::UserHolder> m_impl;
};

// MORVANTA_USER_LOCAL when set and not empty, else the system's per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share); empty when there is none.
std::string user_data_root();

} // namespace morvanta::platform
