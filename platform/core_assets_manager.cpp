/*
 * Loads film and print profiles from the user's storages into one state object and answers lookups
 * by id, caption and type. A reload runs the film pass, the print pass and then a single
 * publication, so subscribers get both lists together. Films and their groups belong to the
 * object, while print media pass through a process-wide registry that render threads copy under a
 * mutex. When the container did not open there is no user: the film list stays empty, folder names
 * come back empty and profile queries return an error.
 */
#include "platform/core_assets_manager.h"

#include "core/states/log_sink.h"
#include "core/states/state.h"
#include "platform/user_holder.h"
#include "platform/utils.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

namespace morvanta::platform {

namespace {

// Guards the registry: reloads replace it on the GUI thread while render threads copy it.
std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr const char* kTag = "[Core Assets]";

Error no_user() {
    return Error(ErrorCode::failed, "The user data container could not be opened");
}

} // namespace

states::PrintMediaRegistry& print_media_registry() {
    // The registry does not lock itself here. Its mutex is private to these functions, so code
    // elsewhere that uses the reference directly cannot join in the locking.
    static states::PrintMediaRegistry registry;
    return registry;
}

CoreAssetsManager::CoreAssetsManager(const std::string& container_id)
    : m_filmTypes(kFilmTypeNames.begin(), kFilmTypeNames.end()) {
    morvanta::log_line(LogLevel::info, kTag, "Init user with " + container_id);
    try {
        // A failure ends here instead of leaving the constructor, so the object exists either way
        // and the other methods test m_user for null.
        m_user = std::make_shared<User>(container_id, std::string(), User::kEditorFlags);
    } catch (const std::exception& error) {
        morvanta::log_line(LogLevel::error, kTag,
                           std::string("User instantiation fatal error: ") + error.what());
        m_user.reset();
    }
}

void CoreAssetsManager::reload() {
    // An update run on the demo profiles downloads into the user's own folder, which is read
    // from then on. The old container stays alive for whoever still holds its paths.
    if (m_user) {
        const std::string root = profile_container_root(m_user->container_id());
        // The added slash makes this a test for a folder, not for a run of characters: with root
        // "/u/box", a container at "/u/box2" does not count as lying inside. Searching backwards
        // from position 0 can match only at the start of the string.
        if (!root.empty() && m_user->container_dir().rfind(root + "/", 0) != 0) {
            try {
                auto moved = std::make_shared<User>(m_user->container_id(), std::string(),
                                                    User::kEditorFlags);
                // The new user is complete before the exchange, so when its constructor throws,
                // m_user still holds the old one and the reload goes on with that.
                m_retiredUsers.push_back(std::exchange(m_user, std::move(moved)));
            } catch (const std::exception& error) {
                morvanta::log_line(LogLevel::error, kTag,
                                   std::string("User instantiation error: ") + error.what());
            }
        }
    }
    load_film_profiles();
    load_print_profiles();
    // Runs even when a load found nothing, so subscribers also hear of a film list that has become
    // empty.
    publish_state();
}

void CoreAssetsManager::load_film_profiles() {
    // Cleared before any check, so both early returns leave the list empty; they also skip the
    // grouping, which needs a filled list.
    m_state.films.clear();
    if (!m_user) {
        morvanta::log_line(LogLevel::error, kTag, "Film profiles not found");
        return;
    }
    const film::ProfileStorage& storage = *m_user->film_storage();
    const std::vector<std::string> ids = storage.get_profile_ids();
    if (ids.empty()) {
        morvanta::log_line(LogLevel::error, kTag, "Film profiles not found");
        return;
    }
    for (const std::string& id : ids) {
        if (auto record = storage.get_profile(id, ProfileStorage::kAnyDbVersion)) {
            m_state.films.push_back(std::move(*record));
        } else {
            morvanta::log_line(LogLevel::error, kTag, "Film profile can't be initialized: " + id);
        }
    }
    group_films_by_type();
}

// Gives each film at most one type, by the first test that fits, so the order of the tests
// matters. Tags are searched as plain substrings. "bw negative" fails the first test because of
// "bw" and ends as "Black & White"; "movie negative" is taken by "Color Negative" before the movie
// test; "movie bw" becomes "Motion Picture", since that test comes before the one for "bw".
void CoreAssetsManager::group_films_by_type() {
    m_groups.clear();
    for (const FilmProfileRecord& record : m_state.films) {
        const auto has = [&](const char* word) {
            return record.tags.find(word) != std::string::npos;
        };
        const bool bw = has("bw");
        const char* type = nullptr;
        if (has("negative") && !bw) {
            type = "Color Negative";
        } else if (has("movie")) {
            type = "Motion Picture";
        } else if (has("slide") && !bw) {
            type = "Color Positive";
        } else if (bw) {
            type = "Black & White";
        } else if (has("instant")) {
            type = "Instant";
        } else if (has("exotic")) {
            type = "Exotic";
        } else if (has("cross")) {
            type = "Cross";
        }
        const FilmEntry entry{record.id, record.caption};
        if (type != nullptr) {
            m_groups[type].push_back(entry);
        }
        // A film whose tags fit no test is listed here alone, and find_film_type then gives an
        // empty name for it.
        m_groups[kFilmTypeNames[0]].push_back(entry);
    }
}

void CoreAssetsManager::publish_state() {
    m_stateSubject.on_next(m_state);
}

std::string CoreAssetsManager::find_film_type(const std::string& id) const {
    for (const auto& [name, films] : m_groups) {
        // This group holds every film and sorts before the others, so without the skip it would be
        // the answer for each known id.
        if (name == kFilmTypeNames[0]) {
            continue;
        }
        for (const FilmEntry& film : films) {
            if (film.first == id) {
                return name;
            }
        }
    }
    morvanta::log_line(LogLevel::debug, kTag, "Could not find film type for profile id: " + id);
    return {};
}

std::vector<CoreAssetsManager::FilmEntry>
CoreAssetsManager::get_films_of_type(const std::string& name) {
    // Indexing the map inserts an empty group for an unknown name, which is why the method is not
    // const. Such a group lasts until the next grouping and cannot affect find_film_type, which
    // has no films to match in it.
    return m_groups[name];
}

std::string CoreAssetsManager::film_caption_by_id(const std::string& id) const {
    for (const FilmProfileRecord& record : m_state.films) {
        if (record.id == id) {
            return record.caption;
        }
    }
    return {};
}

std::string CoreAssetsManager::film_id_by_caption(const std::string& caption) const {
    for (const FilmProfileRecord& record : m_state.films) {
        if (record.caption == caption) {
            return record.id;
        }
    }
    return {};
}

// The film and print halves are independent: a film caption that matches nothing does not keep the
// print id from being filled. The print lookup uses the list copied into the state, so both need
// an earlier load to find a match.
void CoreAssetsManager::resolve_profile_ids(State& state, const std::string& film_caption,
                                            const std::string& print_caption) const {
    if (state.film.profile.id.empty()) {
        if (std::string id = film_id_by_caption(film_caption); !id.empty()) {
            state.film.profile.id = std::move(id);
        }
    }
    if (state.print_options.print_media.profile.id.empty()) {
        if (std::string id = print_id_by_caption(print_caption); !id.empty()) {
            state.print_options.print_media.profile.id = std::move(id);
        }
    }
}

void CoreAssetsManager::bind_profiles(const states::ProfileCatalog& catalogue, State& state) {
    // Copies: each binding replaces the id it is given.
    const std::string film_id = state.film.profile.id;
    const std::string print_id = state.print_options.print_media.profile.id;
    const std::string camera_id = state.input.camera.profile.id;
    state.bind_film_profile(film_id, catalogue);
    state.bind_print_profile(print_id, catalogue);
    state.bind_camera_profile(camera_id, catalogue);
}

void CoreAssetsManager::load_print_profiles() {
    std::vector<FilmProfileRecord> records;
    bool listed = false;
    if (m_user) {
        const print::ProfileStorage& storage = *m_user->print_storage();
        const std::vector<std::string> ids = storage.get_profile_ids();
        // Separates an empty storage from one whose records all fail to read. The first leaves the
        // registry alone; the second still rebuilds it, with no stored profile added.
        listed = !ids.empty();
        for (const std::string& id : ids) {
            // A record that does not read is left out silently.
            if (auto record = storage.get_profile(id, ProfileStorage::kAnyDbVersion)) {
                records.push_back(std::move(*record));
            }
        }
    }
    // The database work stays outside the lock, so render threads never wait on it.
    const std::lock_guard lock(registry_mutex());
    states::PrintMediaRegistry& registry = print_media_registry();
    if (listed) {
        // Rebuilding and adding happen under one lock, so a render thread that calls print_media
        // gets the old list or the finished new one, not a half-filled one.
        registry.rebuild();
        for (const FilmProfileRecord& record : records) {
            registry.add(record);
        }
    }
    // Still under the lock, and also done without a user, so the state then shows what the
    // registry already held.
    m_state.print_media = registry.list();
}

std::string CoreAssetsManager::print_caption_by_id(const std::string& id) const {
    // Looks in the state's own copy, not in the registry, and so takes no lock. It must stay on
    // the thread that reloads.
    const states::PrintMediaEntry* entry = states::find_print_media(m_state.print_media, id);
    return entry == nullptr ? std::string() : entry->caption;
}

std::string CoreAssetsManager::print_id_by_caption(const std::string& caption) const {
    const auto& list = m_state.print_media;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& entry) { return entry.caption == caption; });
    return found == list.end() ? std::string() : found->id;
}

std::string CoreAssetsManager::container_dir() const {
    return m_user ? m_user->container_dir() : std::string();
}

std::string CoreAssetsManager::film_luts_cache_dir() const {
    return m_user ? m_user->film_luts_cache_dir() : std::string();
}

std::string CoreAssetsManager::print_luts_cache_dir() const {
    return m_user ? m_user->print_luts_cache_dir() : std::string();
}

std::string CoreAssetsManager::camera_luts_cache_dir() const {
    return m_user ? m_user->camera_luts_cache_dir() : std::string();
}

std::string CoreAssetsManager::camera_package(const std::string& id) const {
    return m_user ? m_user->camera_lut_file(id, true) : std::string();
}

expected<states::StoredProfile> CoreAssetsManager::get_film_profile(const std::string& id) const {
    if (!m_user) {
        return unexpected(no_user());
    }
    // Asks the storage again instead of searching m_state.films, because a reload clears and
    // refills that list while render threads may be binding profiles.
    auto record = m_user->film_storage()->get_profile(id, ProfileStorage::kAnyDbVersion);
    if (!record) {
        return unexpected(record.error());
    }
    return states::StoredProfile{std::move(record->id), std::move(record->local_path)};
}

std::vector<states::PrintMediaEntry> CoreAssetsManager::print_media() const {
    const std::lock_guard lock(registry_mutex());
    // The returned list is built before the lock is released, so the caller can read it afterwards
    // without locking.
    return print_media_registry().list();
}

// An Error whose code tests false means success. The name is first turned into a path by the user
// object, and only that path is then tested on disk.
Error CoreAssetsManager::check_package(const std::string& local_path) const {
    if (!m_user) {
        return no_user();
    }
    auto path = m_user->package_path(local_path);
    if (!path) {
        return path.error();
    }
    if (Error access = utils::check_access(*path, 4); access.code) {
        return access;
    }
    // A folder passes the access test but is no package.
    std::error_code error;
    // This overload reports trouble through `error` instead of throwing. If the type cannot be
    // found out, the answer is false and the path is not treated as a folder.
    if (std::filesystem::is_directory(*path, error)) {
        return Error(
            ErrorCode::file_access_failed,
            format_error_text("File %s is a folder, not a profile package", path->c_str()));
    }
    return {};
}

} // namespace morvanta::platform
