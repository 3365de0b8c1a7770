/*
 * Keeps film and camera profiles in SQLite files, one storage class for each, with the full record
 * as a MessagePack blob beside the columns that queries filter on. Public operations take the
 * object's mutex and open a connection of their own through open_database, which sets the step
 * budget, brings the schema up to date when asked and checks the tables; private helpers work on
 * the connection they are given. Profiles are looked up by the FNV-1a hash of their id. Changes to
 * rows run in transactions, so a throw rolls them back. The film storage also marks rows whose
 * package is gone and numbers the listed ones, while the camera storage derives the publication of
 * vendors, models and formats from its profiles.
 */
#include "platform/profile_storage.h"

#include "core/states/hash.h"
#include "core/states/log_sink.h"
#include "platform/container_path.h"
#include "platform/mlut_package.h"
#include "platform/msgpack.h"
#include "platform/sqlite_guard.h"
#include "platform/utils.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <span>

namespace morvanta::platform {

namespace {

// Long enough for the updater to finish a write the editor waits for.
constexpr int kBusyTimeoutMs = 10000;

// Both pointers are borrowed: they must point to literals or to strings with static lifetime,
// because the schemas live until the process ends.
struct Column {
    const char* name;
    // As ALTER TABLE adds it: a NOT NULL column needs a default there.
    const char* definition;
};

// The create text only helps when the table is absent, and the column list only when it exists in
// an older shape, so a new column belongs in both. The primary key is left out of the list because
// SQLite cannot add one with ALTER TABLE.
struct Table {
    const char* name;
    const char* create;
    std::vector<Column> columns;
};

// open_database uses the address of a schema as part of its registry key, so a schema has to be
// one long-lived object and not a copy made for each call.
struct Schema {
    std::vector<Table> tables;
    std::vector<const char*> indexes;
};

// The unique index on id and revision allows several revisions of one profile side by side but no
// revision twice; update_steps therefore deletes before it inserts.
const Schema& profile_schema() {
    static const Schema schema = {
        {{"profiles",
          R"sql(CREATE TABLE IF NOT EXISTS "profiles" (
    "index" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
    "ordered_index" INTEGER NOT NULL,
    "updated_at" INTEGER NOT NULL,
    "id" TEXT NOT NULL,
    "caption" TEXT NOT NULL,
    "hash" INTEGER NOT NULL,
    "revision" INTEGER NOT NULL,
    "is_actual" INTEGER NOT NULL DEFAULT 1,
    "data" BLOB NOT NULL,
    "db_version" INTEGER NOT NULL DEFAULT 0,
    "is_published" INTEGER NOT NULL DEFAULT 0,
    "is_video_enabled" INTEGER NOT NULL DEFAULT 1,
    "is_photo_enabled" INTEGER NOT NULL DEFAULT 1,
    "color_type" INTEGER NOT NULL DEFAULT 0,
    "film_type" INTEGER NOT NULL DEFAULT 0))sql",
          {{"ordered_index", "INTEGER NOT NULL DEFAULT 0"},
           {"updated_at", "INTEGER NOT NULL DEFAULT 0"},
           {"id", "TEXT NOT NULL DEFAULT ''"},
           {"caption", "TEXT NOT NULL DEFAULT ''"},
           {"hash", "INTEGER NOT NULL DEFAULT 0"},
           {"revision", "INTEGER NOT NULL DEFAULT 0"},
           {"is_actual", "INTEGER NOT NULL DEFAULT 1"},
           {"data", "BLOB NOT NULL DEFAULT x''"},
           {"db_version", "INTEGER NOT NULL DEFAULT 0"},
           {"is_published", "INTEGER NOT NULL DEFAULT 0"},
           {"is_video_enabled", "INTEGER NOT NULL DEFAULT 1"},
           {"is_photo_enabled", "INTEGER NOT NULL DEFAULT 1"},
           {"color_type", "INTEGER NOT NULL DEFAULT 0"},
           {"film_type", "INTEGER NOT NULL DEFAULT 0"}}}},
        {R"(CREATE INDEX IF NOT EXISTS "idx_profiles_actual" ON "profiles" ("hash", "is_actual", "db_version"))",
         R"(CREATE INDEX IF NOT EXISTS "idx_profiles_table_db_version" ON "profiles" ("db_version"))",
         R"(CREATE INDEX IF NOT EXISTS "idx_profiles_table_hash" ON "profiles" ("hash"))",
         R"(CREATE INDEX IF NOT EXISTS "idx_profiles_table_ordered_index" ON "profiles" ("ordered_index"))",
         R"(CREATE UNIQUE INDEX IF NOT EXISTS "idx_profiles_table_id" ON "profiles" ("id", "revision"))"}};
    return schema;
}

// The time defaults are the moment the definition is built, as a literal.
const Schema& camera_schema() {
    // Built once, on the first call. The SQL texts inside are static because the schema keeps only
    // their c_str() pointers, which would dangle if the strings ended with this lambda.
    static const Schema schema = [] {
        const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
        static const std::string vendors =
            R"sql(CREATE TABLE IF NOT EXISTS "vendors" (
    "id" TEXT PRIMARY KEY NOT NULL,
    "name" TEXT NOT NULL,
    "is_published" INTEGER NOT NULL DEFAULT 0,
    "updated_at" INTEGER NOT NULL DEFAULT )sql" +
            now + R"sql(,
    "data" BLOB NOT NULL))sql";
        // Models and formats share one table shape, so only the name differs. The result is an
        // owned string that the caller has to keep, as the static variables below do.
        const auto listed = [&now](const char* table) {
            return std::string(R"sql(CREATE TABLE IF NOT EXISTS ")sql") + table + R"sql(" (
    "id" TEXT PRIMARY KEY NOT NULL,
    "name" TEXT NOT NULL,
    "vendor_id" TEXT NOT NULL,
    "is_published" INTEGER NOT NULL DEFAULT 0,
    "updated_at" INTEGER NOT NULL DEFAULT )sql" +
                   now + R"sql(,
    "data" BLOB NOT NULL))sql";
        };
        static const std::string models = listed("models");
        static const std::string formats = listed("formats");
        static const std::string profiles = R"sql(CREATE TABLE IF NOT EXISTS "profiles" (
    "id" TEXT PRIMARY KEY NOT NULL,
    "hash" INTEGER NOT NULL DEFAULT 0,
    "caption" TEXT NOT NULL,
    "is_published" INTEGER NOT NULL DEFAULT 0,
    "is_video_enabled" INTEGER NOT NULL DEFAULT 0,
    "is_photo_enabled" INTEGER NOT NULL DEFAULT 0,
    "db_version" INTEGER NOT NULL DEFAULT 0,
    "updated_at" INTEGER NOT NULL DEFAULT )sql" +
                                            now + R"sql(,
    "vendor_id" TEXT NOT NULL,
    "model_id" TEXT NOT NULL,
    "format_id" TEXT NOT NULL,
    "revision" INTEGER NOT NULL,
    "data" BLOB NOT NULL))sql";
        // ALTER TABLE accepts only a constant default for a new column, so the time goes in as
        // digits, for example "INTEGER NOT NULL DEFAULT 1700000000".
        static const std::string time_default = "INTEGER NOT NULL DEFAULT " + now;
        // The vector itself may be local since the schema copies it, but the pointer to
        // time_default inside is copied as a pointer, which is why that string is static.
        const std::vector<Column> listed_columns = {{"name", "TEXT NOT NULL DEFAULT ''"},
                                                    {"vendor_id", "TEXT NOT NULL DEFAULT ''"},
                                                    {"is_published", "INTEGER NOT NULL DEFAULT 0"},
                                                    {"updated_at", time_default.c_str()},
                                                    {"data", "BLOB NOT NULL DEFAULT x''"}};
        return Schema{
            {{"vendors",
              vendors.c_str(),
              {{"name", "TEXT NOT NULL DEFAULT ''"},
               {"is_published", "INTEGER NOT NULL DEFAULT 0"},
               {"updated_at", time_default.c_str()},
               {"data", "BLOB NOT NULL DEFAULT x''"}}},
             {"models", models.c_str(), listed_columns},
             {"formats", formats.c_str(), listed_columns},
             {"profiles",
              profiles.c_str(),
              {{"hash", "INTEGER NOT NULL DEFAULT 0"},
               {"caption", "TEXT NOT NULL DEFAULT ''"},
               {"is_published", "INTEGER NOT NULL DEFAULT 0"},
               {"is_video_enabled", "INTEGER NOT NULL DEFAULT 0"},
               {"is_photo_enabled", "INTEGER NOT NULL DEFAULT 0"},
               {"db_version", "INTEGER NOT NULL DEFAULT 0"},
               {"updated_at", time_default.c_str()},
               {"vendor_id", "TEXT NOT NULL DEFAULT ''"},
               {"model_id", "TEXT NOT NULL DEFAULT ''"},
               {"format_id", "TEXT NOT NULL DEFAULT ''"},
               {"revision", "INTEGER NOT NULL DEFAULT 0"},
               {"data", "BLOB NOT NULL DEFAULT x''"}}}},
            {R"(CREATE INDEX IF NOT EXISTS "idx_vendor_name" ON "vendors" ("name"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_model_name" ON "models" ("name"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_model_vendor_id" ON "models" ("vendor_id"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_format_name" ON "formats" ("name"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_format_vendor_id" ON "formats" ("vendor_id"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_profile_id" ON "profiles" ("vendor_id", "model_id", "format_id"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_profile_caption" ON "profiles" ("caption"))",
             R"(CREATE INDEX IF NOT EXISTS "idx_profiles_table_hash" ON "profiles" ("hash"))"}};
    }();
    return schema;
}

// A database that has tables, none of them ours, belongs to someone else.
bool is_foreign(SQLite::Database& db, const Schema& schema) {
    // One table with a name of ours is enough to accept the file, whatever else it holds. A new,
    // empty database has no tables and is accepted too, so that it can be filled.
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    bool any = false;
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        for (const Table& table : schema.tables) {
            if (name == table.name) {
                return false;
            }
        }
        // Names that begin with "sqlite_" are SQLite's own, such as the sqlite_sequence table that
        // AUTOINCREMENT brings, and do not show that someone uses the file.
        any = any || name.rfind("sqlite_", 0) != 0;
    }
    return any;
}

// Creates what is missing, tables, columns and indexes, keeping every row.
void synchronise_schema(SQLite::Database& db, const Schema& schema) {
    if (is_foreign(db, schema)) {
        return;
    }
    // SQLite's schema changes are transactional: a throw half-way undoes the tables and columns
    // added so far, so no partly extended schema stays behind.
    SQLite::Transaction transaction(db);
    for (const Table& table : schema.tables) {
        db.exec(table.create);
        std::set<std::string> present;
        SQLite::Statement info(db, std::string("PRAGMA table_info(\"") + table.name + "\")");
        while (info.executeStep()) {
            present.insert(info.getColumn(1).getString());
        }
        for (const Column& column : table.columns) {
            if (!present.contains(column.name)) {
                db.exec(std::string("ALTER TABLE \"") + table.name + "\" ADD COLUMN \"" +
                        column.name + "\" " + column.definition);
            }
        }
    }
    // Indexes come last because they may name columns that the loop above has only just added to
    // an older table.
    for (const char* index : schema.indexes) {
        db.exec(index);
    }
    transaction.commit();
}

// The tables and columns that the storages' queries name; a file without them as real tables
// (a view in its place could run for ever) is never queried.
const std::vector<ExpectedTable>& profile_reads() {
    static const std::vector<ExpectedTable> tables = {
        {"profiles",
         {"index", "id", "hash", "revision", "is_actual", "data", "db_version", "is_published",
          "is_photo_enabled"}}};
    return tables;
}

// These are the columns named by find, get_profiles and the constructor's hash repair. A query
// that starts to use another column needs it added here, or the check no longer covers that query.
const std::vector<ExpectedTable>& camera_reads() {
    static const std::vector<ExpectedTable> tables = {
        {"profiles",
         {"id", "hash", "caption", "db_version", "is_published", "is_photo_enabled", "data"}}};
    return tables;
}

// What the updater's writes name besides.
const std::vector<ExpectedTable>& camera_writes() {
    static const std::vector<ExpectedTable> tables = {
        {"profiles",
         {"id", "hash", "caption", "is_published", "is_video_enabled", "is_photo_enabled",
          "db_version", "updated_at", "vendor_id", "model_id", "format_id", "revision", "data"}},
        {"vendors", {"id", "name", "is_published", "updated_at", "data"}},
        {"models", {"id", "name", "vendor_id", "is_published", "updated_at", "data"}},
        {"formats", {"id", "name", "vendor_id", "is_published", "updated_at", "data"}}};
    return tables;
}

// Each schema keeps its own registry: the synchronisation of a path runs once per process.
std::unique_ptr<SQLite::Database> open_database(const std::string& path, bool read_only,
                                                bool sync_schema, const Schema& schema,
                                                std::span<const ExpectedTable> reads) {
    // A file that anyone could have written: every statement runs on a step budget, and the
    // tables are checked (after any synchronisation) before a query names them.
    if (read_only) {
        // A read-only open does not create the file and skips the schema work whatever sync_schema
        // says, so an older file must already have the columns that are checked here.
        auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY, kBusyTimeoutMs);
        limit_statement_steps(*db);
        check_tables(*db, reads);
        return db;
    }
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                 kBusyTimeoutMs);
    limit_statement_steps(*db);
    // Shared by all storages in the process and keyed by schema address and path text, so two
    // spellings of one path count as two entries. The flags sit behind shared_ptr because
    // std::once_flag can be neither copied nor moved.
    static std::mutex registry_mutex;
    static std::map<std::pair<const Schema*, std::string>, std::shared_ptr<std::once_flag>>
        registry;
    std::shared_ptr<std::once_flag> once;
    {
        // Held just for the lookup. The schema work runs outside it, so a slow synchronisation of
        // one file does not hold up the opening of another.
        const std::lock_guard lock(registry_mutex);
        auto& entry = registry[{&schema, path}];
        if (!entry) {
            entry = std::make_shared<std::once_flag>();
        }
        once = entry;
    }
    if (sync_schema) {
        // Callers with the same path wait here until the first has finished. The exception is
        // caught inside the lambda on purpose of the flag: one that left it would keep the flag
        // unset, and the next open would run the synchronisation again.
        std::call_once(*once, [&] {
            try {
                synchronise_schema(*db, schema);
            } catch (const std::exception&) {
                // A file that is no database stays as it is; its operations report it.
            }
        });
    }
    // Comes after the synchronisation, since only then does a new or older file have the tables
    // and columns to be checked.
    check_tables(*db, reads);
    return db;
}

// Only the presence of the variable counts: set to "0" or to nothing, it still turns the mode on.
// The film listings ask anew each time, whereas the camera storage keeps the answer from its
// construction.
bool profile_test_mode() {
    return std::getenv("MORVANTA_TEST_MODE_PROFILES") != nullptr;
}

Error storage_failure(const std::string& path, const char* reason) {
    return Error(ErrorCode::failed,
                 format_error_text("Profile storage %s: %s", path.c_str(), reason));
}

// For the passes whose caller gets no error: the storage stays usable, the log says why.
void log_storage_failure(const std::string& path) {
    // Must be called from within a catch block: the rethrow below recovers the current exception,
    // and without one it would end the program. The initial text stays for exceptions that are not
    // derived from std::exception.
    std::string reason = "unknown";
    try {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    log_line(LogLevel::warning, "[Core Assets]", storage_failure(path, reason.c_str()).message());
}

// SQLite keeps the unsigned hash in its signed 64-bit integer, bit for bit.
std::int64_t stored_hash(std::uint64_t hash) {
    // A hash with the top bit set becomes negative, for example 0xFFFFFFFFFFFFFFFF is stored as
    // -1; sync casts it back without loss. Equality survives this, numeric order does not, so
    // queries may only compare hashes with "=".
    return static_cast<std::int64_t>(hash);
}

// get_profile_ids and renumber both use this text, so the stored numbering follows the same
// selection and order as the list of ids. The column text is pasted in unquoted and must be a
// literal from this code, not input.
std::string listing_sql(bool photo_only, const char* columns) {
    std::string sql = std::string("SELECT ") + columns +
                      R"( FROM "profiles" WHERE "is_actual" = 1 AND "db_version" >= ?)";
    // This condition takes no placeholder, so the numbers used by bind_listing hold with and
    // without it.
    if (photo_only) {
        sql += R"( AND "is_photo_enabled" = 1)";
    }
    sql += R"( AND ("is_published" = 1 OR ?) ORDER BY "id" ASC)";
    return sql;
}

// Belongs to listing_sql: placeholder 1 is the lowest database version and placeholder 2 a flag
// that, when 1, lets unpublished rows through as well.
void bind_listing(SQLite::Statement& query) {
    query.bind(1, ProfileStorage::kAnyDbVersion);
    query.bind(2, profile_test_mode() ? 1 : 0);
}

} // namespace

std::unique_ptr<SQLite::Database> make_profile_storage_schema(const std::string& path,
                                                              bool read_only, bool sync_schema) {
    return open_database(path, read_only, sync_schema, profile_schema(), profile_reads());
}

// The path is joined from the members because the parameters have already been moved from. Members
// are initialised in the order of their declaration, so the folder and the file name must be
// declared before the path.
ProfileStorage::ProfileStorage(std::string container_dir, std::string file_name, bool read_only)
    : m_readOnly(read_only)
    , m_containerDir(std::move(container_dir))
    , m_fileName(std::move(file_name))
    , m_databasePath((std::filesystem::path(m_containerDir) / m_fileName).string()) {
    (void)utils::check_access(m_containerDir, 4);
    // Only a writable storage brings the schema and the is_actual marks up to date; a read-only
    // one does not open the database here. sync expects its caller to hold the mutex.
    if (!m_readOnly) {
        const std::lock_guard lock(m_mutex);
        sync();
    }
}

ProfileStorage::~ProfileStorage() = default;

std::vector<std::string> ProfileStorage::get_profile_ids() const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    std::error_code missing;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing and gives the empty list too.
    if (!std::filesystem::exists(m_databasePath, missing)) {
        // Nothing installed yet: no failure to log.
        return ids;
    }
    try {
        const auto db = make_profile_storage_schema(m_databasePath, true, false);
        SQLite::Statement query(*db, listing_sql(m_photoOnly, R"("id")"));
        bind_listing(query);
        while (query.executeStep()) {
            ids.push_back(query.getColumn(0).getString());
        }
    } catch (...) {
        log_storage_failure(m_databasePath);
        // Ids read before the failure are dropped, so a caller gets the complete list or an empty
        // one. An empty result alone does not tell a failure from a storage without profiles.
        return {};
    }
    return ids;
}

expected<FilmProfileRecord> ProfileStorage::get_profile(const std::string& id,
                                                        std::int32_t min_db_version) const {
    const std::lock_guard lock(m_mutex);
    try {
        // Reading never needs more than a read-only connection, writable storage or not.
        const auto db = make_profile_storage_schema(m_databasePath, true, false);
        // find takes no lock and opens nothing, because sync calls it too, with the mutex held and
        // its own transaction open.
        return find(*db, fnv1a_64(id), min_db_version);
    } catch (const std::exception& e) {
        return unexpected(storage_failure(m_databasePath, e.what()));
    }
}

// Returns the highest actual revision whose database version is high enough. If revision 5 has
// database version 1 and revision 3 has version 2, a minimum of 2 gives revision 3. Publication is
// not asked about, so an unpublished profile can be fetched by its id although the list leaves it
// out.
expected<FilmProfileRecord> ProfileStorage::find(SQLite::Database& db, std::uint64_t id_hash,
                                                 std::int32_t min_db_version) const {
    try {
        SQLite::Statement query(db, R"(SELECT "data" FROM "profiles")"
                                    R"( WHERE "hash" = ? AND "is_actual" = 1 AND "db_version" >= ?)"
                                    R"( ORDER BY "revision" DESC LIMIT 1)");
        query.bind(1, stored_hash(id_hash));
        query.bind(2, min_db_version);
        if (!query.executeStep()) {
            return unexpected(Error(ErrorCode::not_found, "Film profile has not been found..."));
        }
        const SQLite::Column data = query.getColumn(0);
        // The pointer belongs to the statement and is valid only while it stands on this row, so
        // the record is decoded before the query goes. An empty blob comes as null and is passed
        // on as a span of length zero.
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

Error ProfileStorage::update(const FilmProfileRecord& record, bool force) {
    if (m_readOnly) {
        return Error(ErrorCode::read_only, "Profile db is read only");
    }
    const std::lock_guard lock(m_mutex);
    try {
        // No synchronisation is asked for, because a writable storage has done it in its
        // constructor.
        const auto db = make_profile_storage_schema(m_databasePath, false, false);
        // The delete, insert and renumbering land together or not at all.
        SQLite::Transaction transaction(*db);
        Error written = update_steps(*db, record, force);
        // update_steps reports failure by its return value and not by a throw, so the code decides
        // here: without the commit, the transaction's destructor rolls everything back.
        if (!written.code) {
            transaction.commit();
        }
        return written;
    } catch (const std::exception& e) {
        return Error(ErrorCode::failed, e.what());
    } catch (...) {
        return Error(ErrorCode::failed, "unknown");
    }
}

// Works inside the caller's transaction and does not commit; both update and sync wrap it in one.
// It catches its own exceptions, so the caller has to look at the returned Error.
Error ProfileStorage::update_steps(SQLite::Database& db, const FilmProfileRecord& record,
                                   bool force) {
    if (m_readOnly) {
        return Error(ErrorCode::read_only, "Profile db is read only");
    }
    try {
        const std::uint64_t hash = fnv1a_64(record.id);
        SQLite::Statement newest(db, R"(SELECT "revision", "db_version", "is_published")"
                                     R"( FROM "profiles" WHERE "hash" = ? AND "is_actual" = 1)"
                                     R"( ORDER BY "revision" DESC LIMIT 1)");
        newest.bind(1, stored_hash(hash));
        // With force set, the statement is not stepped at all and has no row to read. The columns
        // below are therefore touched only when needed is false, which means that a row was found.
        bool needed = force || !newest.executeStep();
        if (!needed) {
            // A stored revision 4 is replaced by an incoming 5. An incoming 4 is written only if
            // the stored row has an older database version or the other publication state;
            // otherwise the call ends as a success without a write.
            needed = newest.getColumn(0).getInt64() < record.revision ||
                     newest.getColumn(1).getInt() < kDbVersion ||
                     (newest.getColumn(2).getInt() != 0) != record.is_published;
        }
        // Ends the read on the table before the statements below change it.
        newest.reset();
        if (!needed) {
            return {};
        }
        // Serialised before the delete, so a record that cannot be packed fails while its old rows
        // are still in place.
        const std::vector<std::uint8_t> data = record.to_msgpack();

        // Clears older revisions and the same one, which would otherwise clash with the unique
        // index on id and revision. Higher revisions stay.
        SQLite::Statement remove(db,
                                 R"(DELETE FROM "profiles" WHERE "id" = ? AND "revision" <= ?)");
        remove.bind(1, record.id);
        remove.bind(2, record.revision);
        remove.exec();

        // ordered_index and is_actual are the literals 0 and 1 and take no placeholder, so binding
        // starts with updated_at at 1. The 0 is provisional until renumber runs.
        SQLite::Statement insert(
            db, R"(INSERT INTO "profiles" ("ordered_index", "updated_at", "id", "caption", "hash",)"
                R"( "revision", "is_actual", "data", "db_version", "is_published",)"
                R"( "is_video_enabled", "is_photo_enabled", "color_type", "film_type"))"
                R"( VALUES (0, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?))");
        insert.bind(1, static_cast<std::int64_t>(std::time(nullptr)));
        insert.bind(2, record.id);
        insert.bind(3, record.caption);
        insert.bind(4, stored_hash(hash));
        insert.bind(5, static_cast<std::uint16_t>(record.revision));
        insert.bind(6, data.data(), static_cast<int>(data.size()));
        insert.bind(7, kDbVersion);
        insert.bind(8, record.is_published ? 1 : 0);
        insert.bind(9, record.is_video_enabled ? 1 : 0);
        insert.bind(10, record.is_photo_enabled ? 1 : 0);
        insert.bind(11, record.color_type);
        insert.bind(12, record.film_type);
        insert.exec();

        // A new or removed row can shift the position of others, so the numbering is redone within
        // the same transaction.
        renumber(db);
        return {};
    } catch (const std::exception& e) {
        return Error(ErrorCode::failed, e.what());
    } catch (...) {
        return Error(ErrorCode::failed, "unknown");
    }
}

// Gives the listed rows the positions 0, 1, 2 and so on in id order: ids a, b and c with "index"
// 12, 7 and 9 get 0, 1 and 2. Rows outside the listing keep the number they had.
void ProfileStorage::renumber(SQLite::Database& db) const {
    std::vector<std::int64_t> listed;
    {
        // The rows are collected first and the statement is closed by its scope, so the updates do
        // not change a table that is still being read.
        SQLite::Statement query(db, listing_sql(m_photoOnly, R"("index")"));
        bind_listing(query);
        while (query.executeStep()) {
            listed.push_back(query.getColumn(0).getInt64());
        }
    }
    SQLite::Statement write(db, R"(UPDATE "profiles" SET "ordered_index" = ? WHERE "index" = ?)");
    for (std::size_t position = 0; position < listed.size(); ++position) {
        write.bind(1, static_cast<std::int64_t>(position));
        write.bind(2, listed[position]);
        write.exec();
        // A statement that has run must be reset before it can be bound again; the next round
        // depends on it.
        write.reset();
    }
}

// Resolves the stored path against the container. An empty string stands for failure, and sync
// treats it as a package that is not there.
std::string ProfileStorage::package_path(const std::string& local_path) const {
    // A stored path that would leave the container names no package of ours.
    const expected<std::string> path = resolve_container_path(m_containerDir, local_path);
    return path ? *path : std::string();
}

// Runs with the mutex held, in two transactions: the first sets is_actual for each row and fills
// in missing expand values, the second renumbers. The split lets the numbering go ahead when the
// first part has been rolled back.
void ProfileStorage::sync() {
    try {
        const auto db = make_profile_storage_schema(m_databasePath, false, true);
        struct Row {
            std::int64_t index;
            std::uint64_t hash;
        };
        // A snapshot of the table: the loop below updates rows and may delete and insert some,
        // which should not happen under an open query.
        std::vector<Row> rows;
        {
            SQLite::Statement all(*db,
                                  R"(SELECT "index", "hash" FROM "profiles" ORDER BY "id" ASC)");
            while (all.executeStep()) {
                rows.push_back({all.getColumn(0).getInt64(),
                                static_cast<std::uint64_t>(all.getColumn(1).getInt64())});
            }
        }
        if (rows.empty()) {
            return;
        }
        try {
            SQLite::Transaction transaction(*db);
            SQLite::Statement mark(*db,
                                   R"(UPDATE "profiles" SET "is_actual" = ? WHERE "index" = ?)");
            for (const Row& row : rows) {
                // find sees only rows still marked actual. A profile whose rows have all been set
                // to 0 is thus not found here, and update, which looks for actual rows as well,
                // writes it anew when it is delivered again.
                expected<FilmProfileRecord> record = find(*db, row.hash, kAnyDbVersion);
                const std::string path = record ? package_path(record->local_path) : std::string();
                // A row counts as actual when its record decodes, its path stays within the
                // container and the access check reports no error. This also guarantees that
                // record holds a value wherever actual is true below.
                const bool actual = !path.empty() && !utils::check_access(path, 4).code;
                mark.bind(1, actual ? 1 : 0);
                mark.bind(2, row.index);
                mark.exec();
                mark.reset();
                // A negative mode marks a record without expand values. They are taken from the
                // package's attributes, which needs no key; if the package does not open, the
                // record stays as it is and a later sync tries again.
                if (actual && record->expand_mode < 0) {
                    if (const expected<MlutPackage> package = MlutPackage::open(path)) {
                        record->expand_mode = package->expand_blending_mode();
                        record->expand_impact = package->expand_impact();
                        (void)update_steps(*db, *record, true);
                    }
                }
            }
            transaction.commit();
        } catch (const std::exception&) {
            // Rolled back; the renumbering still runs.
            log_storage_failure(m_databasePath);
        }
        // The marks may have taken rows out of the listing, so the positions are closed up again.
        // The first transaction has ended with its block, which matters because SQLite does not
        // nest them.
        SQLite::Transaction transaction(*db);
        renumber(*db);
        transaction.commit();
    } catch (...) {
        // The pass changes nothing it cannot finish; the storage stays usable.
        log_storage_failure(m_databasePath);
    }
}

namespace camera {

std::unique_ptr<SQLite::Database> make_camera_storage_schema(const std::string& path,
                                                             bool read_only) {
    // Synchronisation is requested on every open, but open_database carries it out once per path
    // and only for writable connections.
    return open_database(path, read_only, true, camera_schema(), camera_reads());
}

ProfileStorage::ProfileStorage(std::string container_dir, bool read_only)
    : m_readOnly(read_only)
    , m_containerDir(std::move(container_dir))
    , m_databasePath((std::filesystem::path(m_containerDir) / kFileName).string())
    , m_testMode(profile_test_mode()) {
    (void)m_testMode;
    try {
        (void)utils::check_access(m_containerDir, 4);
        // A read-only storage leaves before the database is opened, since the repair below has to
        // write.
        if (m_readOnly) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        const auto db = make_camera_storage_schema(m_databasePath, false);
        // Rows the older updaters wrote without their id hash.
        std::vector<std::string> ids;
        {
            // Zero is the column's default and here means that no hash was stored. Such a row
            // would be missed by find, which looks up by hash alone. Rows with a newer database
            // version than this program writes are left alone.
            SQLite::Statement missing(*db, R"(SELECT "id" FROM "profiles" WHERE "hash" = 0)"
                                           R"( AND "db_version" <= ? ORDER BY "caption" ASC)");
            missing.bind(1, platform::ProfileStorage::kDbVersion);
            while (missing.executeStep()) {
                ids.push_back(missing.getColumn(0).getString());
            }
        }
        SQLite::Transaction transaction(*db);
        SQLite::Statement repair(*db, R"(UPDATE "profiles" SET "hash" = ? WHERE "id" = ?)");
        for (const std::string& id : ids) {
            repair.bind(1, stored_hash(fnv1a_64(id)));
            repair.bind(2, id);
            repair.exec();
            repair.reset();
        }
        transaction.commit();
    } catch (...) {
        // The storage stays usable; the repair runs again next time.
        log_storage_failure(m_databasePath);
    }
}

namespace {

using CameraProfile = morvanta::camera::ProfileInfo;

std::vector<std::uint8_t> packed(const nlohmann::json& value) {
    return nlohmann::json::to_msgpack(value);
}

// decode_msgpack throws on damaged bytes, so this must be called inside a try block or where a
// throw may pass. The column has to belong to a statement that still stands on its row, because
// the bytes are read in place.
CameraProfile unpacked_profile(const SQLite::Column& data) {
    const auto* bytes = static_cast<const std::uint8_t*>(data.getBlob());
    const auto size = static_cast<std::size_t>(data.getBytes());
    return CameraProfile::from_json(
        decode_msgpack(std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : size)));
}

// For writes: the tables must be ours before a statement names them.
std::unique_ptr<SQLite::Database> open_camera_for_writing(const std::string& path) {
    auto db = make_camera_storage_schema(path, false);
    // Opening has checked only the columns that are read; the wider list adds the reference tables
    // and the remaining profile columns that the updates name.
    check_tables(*db, camera_writes());
    return db;
}

// The items of one reference list as rows; the first item of an id wins.
template <class Item>
void insert_references(SQLite::Database& db, const char* table, const std::vector<Item>& items) {
    // Decided at compile time by whether the item type has a vendor_id member. The same constant
    // picks the SQL text and the binding below, which keeps the number of placeholders and bound
    // values equal.
    constexpr bool with_vendor = requires(const Item& item) {
        item.vendor_id;
    };
    // A table name cannot be a placeholder in SQL, so it is pasted in; callers pass literals. Rows
    // start unpublished, and publish_vendors and publish_models raise the flag afterwards.
    const std::string sql =
        std::string("INSERT INTO \"") + table +
        (with_vendor
             ? R"(" ("id", "name", "vendor_id", "is_published", "updated_at", "data"))"
               R"( VALUES (?, ?, ?, 0, ?, ?))"
             : R"(" ("id", "name", "is_published", "updated_at", "data") VALUES (?, ?, 0, ?, ?))");
    SQLite::Statement insert(db, sql);
    std::set<std::string> inserted;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (const Item& item : items) {
        // The id is the primary key, so inserting a second item with the same id would throw and
        // undo the whole replacement of the lists.
        if (!inserted.insert(item.id).second) {
            continue;
        }
        const std::vector<std::uint8_t> data = packed(item.to_json());
        // Placeholders count from 1. With a vendor the time is number 4 and the data 5; without
        // one they move up to 3 and 4, hence the running counter.
        int column = 1;
        insert.bind(column++, item.id);
        insert.bind(column++, item.name);
        if constexpr (with_vendor) {
            insert.bind(column++, item.vendor_id);
        }
        insert.bind(column++, now);
        insert.bind(column++, data.data(), static_cast<int>(data.size()));
        insert.exec();
        insert.reset();
    }
}

// Like log_storage_failure, this rethrows the current exception to read its text and may only be
// called from a catch block.
Error caught_failure() {
    std::string reason = "unknown";
    try {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    return Error(ErrorCode::failed, reason);
}

} // namespace

Error ProfileStorage::set_references(const morvanta::camera::References& references) {
    if (m_readOnly) {
        return Error(ErrorCode::read_only, "Profile db is read only");
    }
    // A throw below leaves through the guards: the transaction rolls back, the lock is freed.
    const std::lock_guard lock(m_mutex);
    const auto db = open_camera_for_writing(m_databasePath);
    // Deleting and refilling the three lists is one step for other connections: they see the old
    // lists until the commit, and a failed insert brings them back.
    SQLite::Transaction transaction(*db);
    db->exec(R"(DELETE FROM "vendors")");
    db->exec(R"(DELETE FROM "models")");
    db->exec(R"(DELETE FROM "formats")");
    insert_references(*db, "vendors", references.vendors);
    insert_references(*db, "models", references.models);
    insert_references(*db, "formats", references.formats);
    // A format that is no longer listed takes its profiles out of the lists.
    db->exec(R"(UPDATE "profiles" SET "is_published" = 0 WHERE "format_id" IN)"
             R"( (SELECT DISTINCT "format_id" FROM "profiles" WHERE "is_published" = 1)"
             R"( AND "format_id" NOT IN (SELECT "id" FROM "formats")))");
    // The empty id means all vendors or models. No pass with false is needed, as every row was
    // just inserted unpublished. Both calls come after the update above, so profiles of a vanished
    // format no longer publish anything.
    publish_vendors(*db, true, {});
    publish_models(*db, true, {});
    transaction.commit();
    return {};
}

Error ProfileStorage::update(const CameraProfile& profile) {
    if (m_readOnly) {
        return Error(ErrorCode::read_only, "Profile db is read only");
    }
    const std::lock_guard lock(m_mutex);
    try {
        const auto db = open_camera_for_writing(m_databasePath);
        SQLite::Transaction transaction(*db);
        // The id is the primary key, so an existing profile is replaced as a whole, whatever its
        // revision; unlike the film storage, this one keeps a single row per id.
        SQLite::Statement write(
            *db, R"(INSERT OR REPLACE INTO "profiles" ("id", "hash", "caption", "vendor_id",)"
                 R"( "model_id", "format_id", "updated_at", "revision", "is_published",)"
                 R"( "is_video_enabled", "is_photo_enabled", "db_version", "data"))"
                 R"( VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
        const std::vector<std::uint8_t> data = packed(profile.to_json());
        write.bind(1, profile.id);
        write.bind(2, stored_hash(fnv1a_64(profile.id)));
        write.bind(3, profile.caption);
        write.bind(4, profile.vendor_id);
        write.bind(5, profile.model_id);
        write.bind(6, profile.format_id);
        write.bind(7, profile.updated_at);
        write.bind(8, profile.revision);
        write.bind(9, profile.is_published ? 1 : 0);
        write.bind(10, profile.is_video_enabled ? 1 : 0);
        write.bind(11, profile.is_photo_enabled ? 1 : 0);
        write.bind(12, platform::ProfileStorage::kDbVersion);
        write.bind(13, data.data(), static_cast<int>(data.size()));
        write.exec();
        // The order matters: the first call clears the flag if the vendor has an unpublished photo
        // profile, the second sets it if there is a published one. A vendor with one of each goes
        // to 0 and then to 1; in reverse order it would end at 0.
        publish_vendors(*db, false, profile.vendor_id);
        publish_vendors(*db, true, profile.vendor_id);
        publish_models(*db, false, profile.model_id);
        publish_models(*db, true, profile.model_id);
        transaction.commit();
        return {};
    } catch (...) {
        return caught_failure();
    }
}

// Sets the flag on vendors that have a photo profile in the given state, and on all formats of
// those vendors. An empty vendor_id selects every vendor. Vendors without a matching profile keep
// their flag.
void ProfileStorage::publish_vendors(SQLite::Database& db, bool published,
                                     const std::string& vendor_id) {
    if (m_readOnly) {
        return;
    }
    try {
        std::vector<std::string> vendors;
        {
            SQLite::Statement select(
                db, R"(SELECT DISTINCT "vendor_id" FROM "profiles" WHERE ("is_published" = ?)"
                    R"( OR ?) AND "is_photo_enabled" = 1 AND (? = '' OR "vendor_id" = ?))");
            select.bind(1, published ? 1 : 0);
            // In test mode this makes the state condition true for any profile, so the call with
            // true publishes vendors whose profiles are all unpublished.
            select.bind(2, m_testMode ? 1 : 0);
            select.bind(3, vendor_id);
            select.bind(4, vendor_id);
            while (select.executeStep()) {
                vendors.push_back(select.getColumn(0).getString());
            }
        }
        SQLite::Statement vendor(db, R"(UPDATE "vendors" SET "is_published" = ? WHERE "id" = ?)");
        SQLite::Statement formats(
            db, R"(UPDATE "formats" SET "is_published" = ? WHERE "vendor_id" = ?)");
        for (const std::string& v : vendors) {
            // Both statements take the flag first and the vendor's id second, so one loop can bind
            // and run them.
            for (SQLite::Statement* statement : {&vendor, &formats}) {
                statement->bind(1, published ? 1 : 0);
                statement->bind(2, v);
                statement->exec();
                statement->reset();
            }
        }
    } catch (...) {
        // The publication catches up with the next write; the row itself stands.
        log_storage_failure(m_databasePath);
    }
}

// The counterpart for models. It does not ask for photo profiles, so a model with only video
// profiles is published too. Errors are logged and not passed on, so the caller's transaction can
// still commit.
void ProfileStorage::publish_models(SQLite::Database& db, bool published,
                                    const std::string& model_id) {
    if (m_readOnly) {
        return;
    }
    try {
        std::vector<std::string> models;
        {
            SQLite::Statement select(
                db, R"(SELECT DISTINCT "model_id" FROM "profiles" WHERE ("is_published" = ?)"
                    R"( OR ?) AND (? = '' OR "model_id" = ?))");
            select.bind(1, published ? 1 : 0);
            select.bind(2, m_testMode ? 1 : 0);
            select.bind(3, model_id);
            select.bind(4, model_id);
            while (select.executeStep()) {
                models.push_back(select.getColumn(0).getString());
            }
        }
        SQLite::Statement model(db, R"(UPDATE "models" SET "is_published" = ? WHERE "id" = ?)");
        for (const std::string& m : models) {
            model.bind(1, published ? 1 : 0);
            model.bind(2, m);
            model.exec();
            model.reset();
        }
    } catch (...) {
        log_storage_failure(m_databasePath);
    }
}

expected<CameraProfile> ProfileStorage::find(std::uint64_t id_hash,
                                             std::int32_t min_db_version) const {
    const std::lock_guard lock(m_mutex);
    try {
        const auto db = make_camera_storage_schema(m_databasePath, m_readOnly);
        // The hash has an index but no uniqueness, hence the limit of one row. An unpublished
        // profile looks like a missing one unless test mode is on.
        SQLite::Statement query(*db, R"(SELECT "data" FROM "profiles" WHERE "hash" = ?)"
                                     R"( AND ("is_published" = 1 OR ?) AND "db_version" >= ?)"
                                     R"( LIMIT 1)");
        query.bind(1, stored_hash(id_hash));
        query.bind(2, m_testMode ? 1 : 0);
        query.bind(3, min_db_version);
        if (!query.executeStep()) {
            return unexpected(Error(ErrorCode::not_found, "Camera profile has not been found..."));
        }
        return unpacked_profile(query.getColumn(0));
    } catch (...) {
        return unexpected(caught_failure());
    }
}

expected<CameraProfile> ProfileStorage::get_profile(const std::string& id,
                                                    std::int32_t min_db_version) const {
    // find takes the mutex itself, so it must not be locked here as well.
    return find(fnv1a_64(id), min_db_version);
}

std::vector<CameraProfile> ProfileStorage::get_profiles() const {
    const std::lock_guard lock(m_mutex);
    std::vector<CameraProfile> profiles;
    try {
        const auto db = make_camera_storage_schema(m_databasePath, m_readOnly);
        // Lists photo profiles only, while find returns a profile by id without that condition.
        SQLite::Statement query(*db, R"(SELECT "data" FROM "profiles" WHERE ("is_published" = 1)"
                                     R"( OR ?) AND "is_photo_enabled" = 1 ORDER BY "caption")");
        query.bind(1, m_testMode ? 1 : 0);
        while (query.executeStep()) {
            // One record that does not decode throws out of the loop, and the whole list comes
            // back empty with a line in the log.
            profiles.push_back(unpacked_profile(query.getColumn(0)));
        }
    } catch (...) {
        log_storage_failure(m_databasePath);
        return {};
    }
    return profiles;
}

} // namespace camera

} // namespace morvanta::platform
