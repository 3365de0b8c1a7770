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

    // Throws what UserHolder throws. The previous container id names a container whose
    // preferences are taken over when this one has none; it may be empty.
    User(std::string container_id, std::string previous_container_id, int flags);

    // Opens the camera storage (read-only by kReadOnlyCameraProfiles), then the film and print
    // storages (by kReadOnlyProfiles) on the container folder; a writable storage synchronises
    // with the packages on disk. The constructor runs it once.
    void open_storages();

    // Owned by the User.
    film::ProfileStorage* film_storage() const { return m_filmStorage.get(); }
    print::ProfileStorage* print_storage() const { return m_printStorage.get(); }
    camera::ProfileStorage* camera_storage() const { return m_cameraStorage.get(); }

    // The folders hold no trailing separator and are neither checked nor created. With
    // `relative` set, the part after the container folder, which starts the stored local paths.
    virtual std::string camera_luts_dir(bool relative) const;
    virtual std::string camera_luts_cache_dir() const;
    virtual std::string film_luts_dir(bool relative) const;
    virtual std::string film_luts_cache_dir() const;
    virtual std::string print_luts_dir(bool relative) const;
    virtual std::string print_luts_cache_dir() const;

    // The camera profile's package: the camera folder (relative or absolute), the decimal hash
    // of the id and ".clut".
    std::string camera_lut_file(const std::string& id, bool relative) const;
    // The same in the film and the print folder, with ".mlut".
    std::string film_lut_file(const std::string& id, bool relative) const;
    std::string print_lut_file(const std::string& id, bool relative) const;

    // The absolute path of a package stored relative to the container folder.
    expected<std::string> package_path(const std::string& local_path) const;

private:
    std::string in_container(const char* relative) const;

    std::shared_ptr<camera::ProfileStorage> m_cameraStorage;
    std::shared_ptr<film::ProfileStorage> m_filmStorage;
    std::shared_ptr<print::ProfileStorage> m_printStorage;
};

} // namespace morvanta::platform
