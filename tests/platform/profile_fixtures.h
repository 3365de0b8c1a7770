// Test data for the user container: a temporary data root set as MORVANTA_USER_LOCAL, scoped
// environment variables, and profile databases written with the updater's schema.
#pragma once

#include "platform/film_profile_record.h"
#include "tests/support/scoped_env.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvanta::test {

using platform::FilmProfileRecord;

// A temporary folder that is the user's data root for the test's life.
class TempDataRoot {
public:
    TempDataRoot();
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    TempFolder m_folder;
    ScopedEnv m_env;
};

// One row of the "profiles" table; the record goes into "data" unless raw bytes are given.
struct ProfileRow {
    ProfileRow(FilmProfileRecord r)
        : record(std::move(r)) {}

    FilmProfileRecord record;
    bool is_actual = true;
    std::int32_t db_version = 1110;
    std::optional<std::vector<std::uint8_t>> raw_data;
};

// Creates the database with the film and print storages' schema (the table and its indexes)
// and inserts the rows.
void write_profile_database(const std::filesystem::path& path, const std::vector<ProfileRow>& rows);

// A record with the required members, published and video-enabled.
FilmProfileRecord make_record(const std::string& id, const std::string& caption,
                              std::int32_t revision = 1, const std::string& local_path = {});

// A file of that many bytes (the LUT packages are only tested for access).
void write_file(const std::filesystem::path& path, const std::string& bytes = "mlut");

std::string read_bytes(const std::filesystem::path& path);

} // namespace morvanta::test
