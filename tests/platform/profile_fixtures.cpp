/*
 * Builds the on-disk data the profile tests read: a temporary root exported through an environment
 * variable, package files, and SQLite databases holding given rows. A test shapes records with
 * make_record, wraps them in ProfileRow to set the table-only values, and passes them to
 * write_profile_database, which closes its connection on return so that a storage can then open
 * the finished file. The table columns and the serialised record in "data" are filled from the
 * same record, unless raw bytes replace the latter.
 */
#include "profile_fixtures.h"

#include "core/states/hash.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvanta::test {

namespace fs = std::filesystem;

// The variable is set from the folder's path, so m_folder has to stay declared before m_env;
// members are built in declaration order and destroyed in reverse.
TempDataRoot::TempDataRoot()
    : m_env("MORVANTA_USER_LOCAL", m_folder.path().c_str()) {}

// The schema the updater's storage creates; every column NOT NULL.
constexpr const char* kSchema = R"sql(
CREATE TABLE "profiles" (
    "index" INTEGER PRIMARY KEY NOT NULL UNIQUE,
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
    "film_type" INTEGER NOT NULL DEFAULT 0);
CREATE INDEX "idx_profiles_actual" ON "profiles" ("hash", "is_actual", "db_version");
CREATE INDEX "idx_profiles_table_db_version" ON "profiles" ("db_version");
CREATE INDEX "idx_profiles_table_hash" ON "profiles" ("hash");
CREATE INDEX "idx_profiles_table_ordered_index" ON "profiles" ("ordered_index");
CREATE UNIQUE INDEX "idx_profiles_table_id" ON "profiles" ("id", "revision");
)sql";

void write_profile_database(const fs::path& path, const std::vector<ProfileRow>& rows) {
    fs::create_directories(path.parent_path());
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The schema has no IF NOT EXISTS, so a path that already holds a "profiles" table makes this
    // throw.
    db.exec(kSchema);
    // "index" is left out, so SQLite numbers the rows itself in insertion order.
    SQLite::Statement insert(
        db, R"(INSERT INTO "profiles" ("ordered_index", "updated_at", "id", "caption", "hash",)"
            R"( "revision", "is_actual", "data", "db_version", "is_published", "is_video_enabled",)"
            R"( "is_photo_enabled", "color_type", "film_type"))"
            R"( VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
    int position = 0;
    for (const ProfileRow& row : rows) {
        const FilmProfileRecord& record = row.record;
        const std::vector<std::uint8_t> data = row.raw_data ? *row.raw_data : record.to_msgpack();
        insert.bind(1, position++);
        insert.bind(2, static_cast<std::int64_t>(record.updated_at));
        insert.bind(3, record.id);
        insert.bind(4, record.caption);
        insert.bind(5, static_cast<std::int64_t>(fnv1a_64(record.id)));
        // The column takes the low 16 bits, so 65545 becomes 9, while "data" keeps the full
        // number. Two revisions of one id that agree in those bits violate the unique index.
        insert.bind(6, record.revision & 0xffff);
        insert.bind(7, row.is_actual ? 1 : 0);
        insert.bind(8, data.data(), static_cast<int>(data.size()));
        insert.bind(9, row.db_version);
        insert.bind(10, record.is_published ? 1 : 0);
        insert.bind(11, record.is_video_enabled ? 1 : 0);
        insert.bind(12, record.is_photo_enabled ? 1 : 0);
        insert.bind(13, record.color_type);
        insert.bind(14, record.film_type);
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
    }
}

FilmProfileRecord make_record(const std::string& id, const std::string& caption,
                              std::int32_t revision, const std::string& local_path) {
    FilmProfileRecord record;
    record.id = id;
    record.caption = caption;
    record.revision = revision;
    record.local_path = local_path;
    record.author = "author";
    record.maintainer = "maintainer";
    record.url = "https://profiles.invalid/" + id;
    record.file_size = 1234;
    record.datetime = 1700000000;
    record.is_published = true;
    return record;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a caller reads the file back. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace morvanta::test
