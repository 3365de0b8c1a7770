// The SQLite catalogues of the profiles downloaded into the user container: film and print
// profiles (one revision of one profile per row, its record as MessagePack) and the camera
// profiles with their vendors, models and formats. Each operation opens the database under the
// storage's lock and closes it again, with a busy timeout, so the editor reading and the updater
// writing at once wait for each other. A read-only storage never creates or changes a file; a
// file that is damaged or foreign gives an error and is left as it is. Any thread.
#pragma once

#include "core/states/expected.h"
#include "platform/film_profile_record.h"
#include "platform/service_records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace morvanta::platform {

class ProfileStorage {
public:
    // Rows of this data version and later were written by the current updater.
    static constexpr std::int32_t kDbVersion = 1110;
    static constexpr std::int32_t kAnyDbVersion = -1;

    // A writable storage brings the schema up to date (once per path per process) and runs the
    // synchronisation pass; nothing it meets there reaches the caller.
    ProfileStorage(std::string container_dir, std::string file_name, bool read_only);
    virtual ~ProfileStorage();

    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    bool read_only() const { return m_readOnly; }
    const std::string& database_path() const { return m_databasePath; }

    // Ids of the listed rows (actual, video-enabled, and published unless
    // MORVANTA_TEST_MODE_PROFILES exists), ascending; empty when anything fails.
    std::vector<std::string> get_profile_ids() const;

    // The record of the highest actual revision of that id. 602 when no row matches; 400 naming
    // the database and the reason when it or the stored record cannot be read, or 400 "unknown"
    // for an exception of no standard type.
    expected<FilmProfileRecord> get_profile(const std::string& id,
                                            std::int32_t min_db_version) const;

    // Stores the record as the profile's newest row unless an actual row of a higher or equal
    // revision, of this data version and publication, is there already (force stores it anyway);
    // rows of that id up to its revision go. 604 on a read-only storage.
    Error update(const FilmProfileRecord& record, bool force);

    // Marks each row actual when its package file is readable, fills the expand settings of
    // actual rows that lack them from their package, and renumbers the listed rows.
    void sync();

private:
    // These run under the lock their caller holds.
    expected<FilmProfileRecord> find(SQLite::Database& db, std::uint64_t id_hash,
                                     std::int32_t min_db_version) const;
    Error update_steps(SQLite::Database& db, const FilmProfileRecord& record, bool force);
    void renumber(SQLite::Database& db) const;
    std::string package_path(const std::string& local_path) const;

    bool m_readOnly;
    std::string m_containerDir;
    std::string m_fileName;
    std::string m_databasePath;
    // A still-photo editor lists only the profiles made for photographs.
    bool m_photoOnly = true;
    mutable std::mutex m_mutex;
};

// Opens the film or print database: read-only as it is, or writable with the schema brought up
// to date the first time the path is opened writable in this process (a foreign database, one
// with tables but no "profiles", is never changed). Throws SQLite::Exception.
std::unique_ptr<SQLite::Database> make_profile_storage_schema(const std::string& path,
                                                              bool read_only, bool sync_schema);

namespace film {

class ProfileStorage : public platform::ProfileStorage {
public:
    static constexpr const char* kFileName = "film_profiles_1_4.db";
    ProfileStorage(std::string container_dir, bool read_only)
        : platform::ProfileStorage(std::move(container_dir), kFileName, read_only) {}
};

} // namespace film

namespace print {

class ProfileStorage : public platform::ProfileStorage {
public:
    static constexpr const char* kFileName = "print_profiles_1_4.db";
    ProfileStorage(std::string container_dir, bool read_only)
        : platform::ProfileStorage(std::move(container_dir), kFileName, read_only) {}
};

} // namespace print

namespace camera {

// The camera profiles and their vendor, model and format lists. The updater writes them; a
// writable storage repairs rows written without their id hash when it is made.
class ProfileStorage {
public:
    static constexpr const char* kFileName = "camera_profile_1_4.db";

    ProfileStorage(std::string container_dir, bool read_only);

    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    bool read_only() const { return m_readOnly; }
    const std::string& database_path() const { return m_databasePath; }

    // Replaces the vendors, models and formats in one transaction (the first item of an id
    // wins), unpublishes the profiles whose format is no longer listed and publishes what has
    // published profiles. 604 on a read-only storage; a database failure throws, with nothing
    // changed.
    Error set_references(const morvanta::camera::References& references);

    // Writes the profile's row at the current data version and brings the publication of its
    // vendor (with its formats) and model in step. 604 read-only; 400 with the reason, nothing
    // changed, when the database fails.
    Error update(const morvanta::camera::ProfileInfo& profile);

    // The stored record of that id hash written at `min_db_version` or later, published unless
    // in test mode. 602 when there is none; 400 when it cannot be read.
    expected<morvanta::camera::ProfileInfo> find(std::uint64_t id_hash,
                                                 std::int32_t min_db_version) const;
    expected<morvanta::camera::ProfileInfo> get_profile(const std::string& id,
                                                        std::int32_t min_db_version) const;

    // The listed profiles (published unless in test mode, video-enabled) by caption; empty when
    // anything fails.
    std::vector<morvanta::camera::ProfileInfo> get_profiles() const;

private:
    // Run with the lock held, inside the caller's transaction; failures change nothing more.
    void publish_vendors(SQLite::Database& db, bool published, const std::string& vendor_id);
    void publish_models(SQLite::Database& db, bool published, const std::string& model_id);

    bool m_readOnly;
    std::string m_containerDir;
    std::string m_databasePath;
    bool m_testMode;
    mutable std::mutex m_mutex;
};

// As make_profile_storage_schema, for the camera database.
std::unique_ptr<SQLite::Database> make_camera_storage_schema(const std::string& path,
                                                             bool read_only);

} // namespace camera

} // namespace morvanta::platform
