// The SQLite catalogue of the film or print profiles downloaded into the user container. This is
// the reading side: each operation opens the database read-only under the storage's lock and
// closes it again, so any thread may call it and reading never changes the file.
#pragma once

#include "core/states/expected.h"
#include "platform/film_profile_record.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::platform {

class ProfileStorage {
public:
    // Rows of this data version and later were written by the current updater.
    static constexpr std::int32_t kDbVersion = 1110;
    static constexpr std::int32_t kAnyDbVersion = -1;

    ProfileStorage(std::string container_dir, std::string file_name, bool read_only);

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

private:
    // Runs under the lock its caller holds.
    expected<FilmProfileRecord> find(std::uint64_t id_hash, std::int32_t min_db_version) const;

    bool m_readOnly;
    std::string m_containerDir;
    std::string m_fileName;
    std::string m_databasePath;
    bool m_videoOnly = true;
    mutable std::mutex m_mutex;
};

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

} // namespace morvanta::platform
