// The per-user data container with its profile databases and the folders of the LUT packages
// and their decoded caches. The storages lock themselves; everything else is fixed at
// construction, so any thread may use a User.
#pragma once

#include "core/states/expected.h"
#include "platform/profile_storage.h"
#include "platform/user_holder.h"

#include <memory>
#include <string>

namespace morvanta::platform {

class User : public UserHolder {
public:
    static constexpr int kReadOnlyProfiles = 4;
    static constexpr int kReadOnlyCameraProfiles = 8;
    // What the editor passes: every database and the preferences read-only.
    static constexpr int kEditorFlags =
        kReadOnlyCameraProfiles | kReadOnlyProfiles | kReadOnlyPreferences;

    // Throws what UserHolder throws.
    User(std::string container_id, int flags);

    // Opens the film and print storages on the container folder, read-only by kReadOnlyProfiles.
    // The constructor runs it once.
    void open_storages();

    // Owned by the User.
    film::ProfileStorage* film_storage() const { return m_filmStorage.get(); }
    print::ProfileStorage* print_storage() const { return m_printStorage.get(); }

    // The folders hold no trailing separator and are neither checked nor created. With
    // `relative` set, the part after the container folder, which starts the stored local paths.
    virtual std::string camera_luts_dir(bool relative) const;
    virtual std::string camera_luts_cache_dir() const;
    virtual std::string film_luts_dir(bool relative) const;
    virtual std::string film_luts_cache_dir() const;
    virtual std::string print_luts_dir(bool relative) const;
    virtual std::string print_luts_cache_dir() const;

    // The absolute path of a package stored relative to the container folder.
    expected<std::string> package_path(const std::string& local_path) const;

private:
    std::string in_container(const char* relative) const;

    std::shared_ptr<film::ProfileStorage> m_filmStorage;
    std::shared_ptr<print::ProfileStorage> m_printStorage;
};

} // namespace morvanta::platform
