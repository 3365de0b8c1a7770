/*
 * Builds the index paths and holds the application directory and the process-wide repositories
 * loaded below it. Each accessor keeps its repository in a function-local static, so its first
 * call reads the directory and loads the lists. A later set_application_dir does not reach a
 * repository that is already loaded.
 */
#include "core/states/profile_list_repository.h"

#include "core/states/log_sink.h"

#include <mutex>

namespace morvanta::states {

namespace {

// Built on first use, so static initialisers elsewhere can call in whatever their order.
std::mutex& dir_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& dir_value() {
    static std::string dir;
    return dir;
}

} // namespace

const char* profile_repository_kind_name(std::int32_t kind) {
    switch (kind) {
    case -1:
        return "";
    case 0:
        return "cinematic";
    case 1:
        return "photo";
    default:
        return nullptr;
    }
}

std::string profile_index_path(const std::string& application_dir, std::string_view list_name,
                               std::int32_t kind, std::string_view group) {
    std::string path = application_dir + "/Contents/Resources/profiles/";
    path += list_name;
    path += "/index_";
    const char* kind_name = profile_repository_kind_name(kind);
    // Kind -1 gives an empty name and an unknown kind null; both drop the prefix. For "bloom" and
    // "film", kind 0 ends in bloom/index_cinematic_film.json and kind -1 in bloom/index_film.json.
    if (kind_name != nullptr && *kind_name != '\0') {
        path += kind_name;
        path += '_';
    }
    path += group;
    path += ".json";
    return path;
}

void set_application_dir(std::string dir) {
    const std::lock_guard lock(dir_mutex());
    dir_value() = std::move(dir);
}

std::string application_dir() {
    const std::lock_guard lock(dir_mutex());
    // The copy is made while the lock is held.
    return dir_value();
}

namespace detail {

Error missing_repository(std::string_view group) {
    // A string_view need not end in a null character, so %s gets a copied string.
    return Error(ErrorCode::not_found, format_error_text("Could not find profile repository: %s",
                                                         std::string(group).c_str()));
}

void log_unreadable_index(const std::string& path, const Error& error) {
    log_line(LogLevel::info, "[States]",
             "Effect presets not read from " + path + ": " + error.message());
}

} // namespace detail

const BloomProfileRepository& bloom_profile_lists() {
    // Threads arriving during the first load wait for it to finish.
    static const BloomProfileRepository repository =
        BloomProfileRepository::load(application_dir());
    return repository;
}

const FilmDamageProfileRepository& damage_profile_lists() {
    static const FilmDamageProfileRepository repository =
        FilmDamageProfileRepository::load(application_dir());
    return repository;
}

const GrainProfileRepository& grain_profile_lists() {
    static const GrainProfileRepository repository =
        GrainProfileRepository::load(application_dir());
    return repository;
}

const HalationProfileRepository& halation_profile_lists() {
    static const HalationProfileRepository repository =
        HalationProfileRepository::load(application_dir());
    return repository;
}

} // namespace morvanta::states
