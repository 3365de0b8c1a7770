// The effect-preset repositories: per effect, one list per repository kind, read once from the
// index files below the application directory and read-only afterwards (any thread may read).
#pragma once

#include "core/states/error.h"
#include "core/states/expected.h"
#include "core/states/profile_list.h"

#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace morvanta::states {

// The kinds in load order: -1 (no kind name), 0 "cinematic", 1 "photo".
inline constexpr std::array<std::int32_t, 3> kProfileRepositoryKinds = {-1, 0, 1};

// "" for -1, "cinematic", "photo"; nullptr for a kind outside the table.
const char* profile_repository_kind_name(std::int32_t kind);

// <application dir>/Contents/Resources/profiles/<list name>/index_[<kind name>_]<group>.json.
std::string profile_index_path(const std::string& application_dir, std::string_view list_name,
                               std::int32_t kind, std::string_view group);

// The folder of the program file, without a trailing separator, below which the index files
// lie. Set it once at start-up, before the first repository accessor runs: each repository
// reads it when it loads. Empty until set (then the files are looked for from the root).
// Process-wide: the tools' own constructors ask the repositories, below every owner the root
// builds, and this library may not ask the platform for the folder itself.
void set_application_dir(std::string dir);
std::string application_dir();

namespace detail {
Error missing_repository(std::string_view group);
void log_unreadable_index(const std::string& path, const Error& error);
} // namespace detail

template <class List>
class ProfileRepository {
public:
    // Reads the index file of every kind. A kind whose file is missing has no list, so asking
    // for it falls back to the list of kind -1; a file that does not read leaves its kind the
    // empty default list, and the log names the file.
    static ProfileRepository load(const std::string& application_dir) {
        ProfileRepository repository;
        const List defaults;
        for (const std::int32_t kind : kProfileRepositoryKinds) {
            const std::string path =
                profile_index_path(application_dir, defaults.name, kind, defaults.group_name);
            try {
                std::ifstream stream(path, std::ios::binary);
                if (!stream) {
                    continue;
                }
                List list;
                const Error error = List::from_json(list, stream);
                if (error.code) {
                    detail::log_unreadable_index(path, error);
                }
                repository.m_lists.insert_or_assign(kind, std::move(list));
            } catch (const std::exception& e) {
                // The kind is left out, as if its file were missing.
                detail::log_unreadable_index(path, Error(ErrorCode::failed, e.what()));
            }
        }
        return repository;
    }

    // A copy of the list of `kind`, else of kind -1 (also for a kind outside the table); 602
    // ("Could not find profile repository: " and the group) when neither was read.
    expected<List> find_profile_list(std::int32_t kind) const {
        const List defaults;
        auto found = m_lists.find(kind);
        if (found == m_lists.end()) {
            found = m_lists.find(-1);
        }
        if (found == m_lists.end()) {
            return unexpected(detail::missing_repository(defaults.group_name));
        }
        return found->second;
    }

    const std::map<std::int32_t, List>& lists() const { return m_lists; }

private:
    std::map<std::int32_t, List> m_lists;
};

using BloomProfileRepository = ProfileRepository<BloomProfileList>;
using FilmDamageProfileRepository = ProfileRepository<FilmDamageProfileList>;
using GrainProfileRepository = ProfileRepository<GrainProfileList>;
using HalationProfileRepository = ProfileRepository<HalationProfileList>;

// The process-wide repositories, loaded from application_dir() on first call.
const BloomProfileRepository& bloom_profile_lists();
const FilmDamageProfileRepository& damage_profile_lists();
const GrainProfileRepository& grain_profile_lists();
const HalationProfileRepository& halation_profile_lists();

} // namespace morvanta::states
