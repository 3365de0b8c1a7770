#include "platform/profile_storage.h"

#include "core/states/hash.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

namespace morvanta::platform {

namespace {

// The editor reads while the updater may write: a read-only connection can never create, repair
// or roll back anything in the file.
SQLite::Database open_for_reading(const std::string& path) {
    return SQLite::Database(path, SQLite::OPEN_READONLY);
}

bool profile_test_mode() {
    return std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr;
}

Error storage_failure(const std::string& path, const char* reason) {
    return Error(ErrorCode::failed,
                 format_error_text("Profile storage %s: %s", path.c_str(), reason));
}

} // namespace

ProfileStorage::ProfileStorage(std::string container_dir, std::string file_name, bool read_only)
    : m_readOnly(read_only)
    , m_containerDir(std::move(container_dir))
    , m_fileName(std::move(file_name))
    , m_databasePath((std::filesystem::path(m_containerDir) / m_fileName).string()) {
    // TODO(updater): a writable storage runs its synchronisation pass here once the write side
    // exists; until then every storage only reads.
}

std::vector<std::string> ProfileStorage::get_profile_ids() const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    try {
        SQLite::Database db = open_for_reading(m_databasePath);
        std::string sql =
            R"(SELECT "id" FROM "profiles" WHERE "is_actual" = 1 AND "db_version" >= ?)";
        if (m_videoOnly) {
            sql += R"( AND "is_video_enabled" = 1)";
        }
        sql += R"( AND ("is_published" = 1 OR ?) ORDER BY "id" ASC)";
        SQLite::Statement query(db, sql);
        query.bind(1, kAnyDbVersion);
        query.bind(2, profile_test_mode() ? 1 : 0);
        while (query.executeStep()) {
            ids.push_back(query.getColumn(0).getString());
        }
    } catch (...) {
        return {};
    }
    return ids;
}

expected<FilmProfileRecord> ProfileStorage::get_profile(const std::string& id,
                                                        std::int32_t min_db_version) const {
    const std::lock_guard lock(m_mutex);
    return find(fnv1a_64(id), min_db_version);
}

expected<FilmProfileRecord> ProfileStorage::find(std::uint64_t id_hash,
                                                 std::int32_t min_db_version) const {
    try {
        SQLite::Database db = open_for_reading(m_databasePath);
        SQLite::Statement query(db, R"(SELECT "data" FROM "profiles")"
                                    R"( WHERE "hash" = ? AND "is_actual" = 1 AND "db_version" >= ?)"
                                    R"( ORDER BY "revision" DESC LIMIT 1)");
        // SQLite keeps the unsigned hash in its signed 64-bit integer, bit for bit.
        query.bind(1, static_cast<std::int64_t>(id_hash));
        query.bind(2, min_db_version);
        if (!query.executeStep()) {
            return unexpected(Error(ErrorCode::not_found, "Film profile has not been found..."));
        }
        const SQLite::Column data = query.getColumn(0);
        const auto* bytes = static_cast<const std::uint8_t*>(data.getBlob());
        const auto size = static_cast<std::size_t>(data.getBytes());
        return FilmProfileRecord::from_msgpack(
            std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : size));
    } catch (const std::exception& e) {
        return unexpected(storage_failure(m_databasePath, e.what()));
    } catch (...) {
        // Nothing to tell of an exception of no standard type.
        return unexpected(Error(ErrorCode::failed, "unknown"));
    }
}

} // namespace morvanta::platform
