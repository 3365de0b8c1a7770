// The editor's film profile catalogue: owns the user container, loads the film profiles and the
// print media from its storages, groups the films by type and publishes what it loaded. Reloads
// and the lists belong to the GUI thread; the ProfileCatalog side (state binding) may be called
// from render threads, since it reads only the container's self-locking storages and the print
// media registry under its lock.
#pragma once

#include "core/rx/subject.h"
#include "core/states/print_media_registry.h"
#include "core/states/profile_catalog.h"
#include "platform/film_profiles_state.h"
#include "platform/user.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvanta {
struct State;
}

namespace morvanta::platform {

class CoreAssetsManager final : public states::ProfileCatalog {
public:
    using FilmEntry = std::pair<std::string, std::string>; // id, caption

    static constexpr std::array<const char*, 8> kFilmTypeNames = {
        "All Films",     "Color Negative", "Motion Picture", "Color Positive",
        "Black & White", "Instant",        "Exotic",         "Cross"};

    // Opens the container read-only (User::kEditorFlags) and loads nothing. When the container
    // cannot be opened that is logged and the catalogue has no user: it lists no films, only the
    // built-in print media, and binds no stored profile.
    explicit CoreAssetsManager(const std::string& container_id);

    static std::string default_film_profile_id() {
        return std::string(states::kDefaultFilmProfileId);
    }
    static std::string default_print_profile_id() {
        return std::string(states::kDefaultPrintMediaId);
    }

    // Films, then print media, then one publication of the result.
    void reload();
    // The film records in the storage's order, then their groups. An empty storage keeps the
    // previous groups.
    void load_film_profiles();
    void group_films_by_type();
    // Rebuilds the registry from the print storage: the built-ins and every stored profile that
    // reads, in the storage's order; an empty storage keeps the registry as it is. Then copies
    // the registry into state().print_media.
    void load_print_profiles();
    // Hands a copy of state() to the subscribers of the moment, on the calling thread.
    void publish_state();

    // Every state published after subscribing; nothing is replayed.
    rx::Observable<FilmProfilesState> states() const { return m_stateSubject.observable(); }

    bool has_film_profiles() const { return !m_state.films.empty(); }
    const std::vector<std::string>& film_types() const { return m_filmTypes; }
    // The first group in name order, "All Films" left out, that lists the id; empty when none.
    std::string find_film_type(const std::string& id) const;
    // A copy of the group; a name without one gets an empty group.
    std::vector<FilmEntry> get_films_of_type(const std::string& name);

    // First matches; empty when none.
    std::string film_caption_by_id(const std::string& id) const;
    std::string film_id_by_caption(const std::string& caption) const;
    std::string print_caption_by_id(const std::string& id) const;
    std::string print_id_by_caption(const std::string& caption) const;

    // Fills a state's empty film and print ids from captions (older preset files carry only
    // those); ids already set, and captions that match nothing, leave the state as it was.
    void resolve_profile_ids(State& state, const std::string& film_caption,
                             const std::string& print_caption) const;

    // Binds the state's film, print and camera references again to the profiles their ids
    // name, deriving every path from the catalogue (a state read from a document is bound
    // before it is rendered). The binding errors are dropped: the references then say no
    // package exists.
    static void bind_profiles(const states::ProfileCatalog& catalogue, State& state);
    void bind_profiles(State& state) const { bind_profiles(*this, state); }

    // Null when the container could not be opened.
    User* user() const { return m_user.get(); }

    const FilmProfilesState& state() const { return m_state; }

    std::string container_dir() const override;
    std::string film_luts_cache_dir() const override;
    std::string print_luts_cache_dir() const override;
    std::string camera_luts_cache_dir() const override;
    std::string camera_package(const std::string& id) const override;
    expected<states::StoredProfile> get_film_profile(const std::string& id) const override;
    std::vector<states::PrintMediaEntry> print_media() const override;
    Error check_package(const std::string& local_path) const override;

private:
    std::shared_ptr<User> m_user;
    std::vector<std::shared_ptr<User>> m_retiredUsers;
    FilmProfilesState m_state;
    rx::PublishSubject<FilmProfilesState> m_stateSubject;
    std::vector<std::string> m_filmTypes;
    std::map<std::string, std::vector<FilmEntry>> m_groups;
};

// The process-wide print media registry, created on first use. Fill and copy it only under
// the catalogue (load_print_profiles, print_media), which serialises them against each other.
states::PrintMediaRegistry& print_media_registry();

} // namespace morvanta::platform
