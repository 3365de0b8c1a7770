// The editor's film profile catalogue: owns the user container and fills the print media
// registry from its print profile storage. Reloads run on the GUI thread; the ProfileCatalog
// side (state binding) may be called from render threads.
#pragma once

#include "core/states/print_media_registry.h"
#include "core/states/profile_catalog.h"
#include "platform/film_profiles_state.h"
#include "platform/user.h"

#include <memory>
#include <string>

namespace morvanta {
struct State;
}

namespace morvanta::platform {

class CoreAssetsManager final : public states::ProfileCatalog {
public:
    // The process-wide catalogue of the editor's container, created on first use.
    static CoreAssetsManager& instance();

    // Opens the container read-only (User::kEditorFlags). When that fails the catalogue has no
    // user: it lists only the built-in print media and finds no stored profile.
    explicit CoreAssetsManager(const std::string& container_id);

    static std::string default_film_profile_id() {
        return std::string(states::kDefaultFilmProfileId);
    }
    static std::string default_print_profile_id() {
        return std::string(states::kDefaultPrintMediaId);
    }

    // Binds the state's film and print references again to the profiles their ids name,
    // deriving every path from the catalogue (a state read from a document is bound before it
    // is rendered). The binding errors are dropped: the references then say no package exists.
    static void bind_profiles(const states::ProfileCatalog& catalogue, State& state);

    // Rebuilds the registry from the print storage: the built-ins and every stored profile that
    // reads, in the storage's order; an empty storage keeps the registry as it is. Then copies
    // the registry into state().print_media.
    void load_print_profiles();

    // First match in state().print_media; empty when none.
    std::string print_caption_by_id(const std::string& id) const;
    std::string print_id_by_caption(const std::string& caption) const;

    // Null when the container could not be opened.
    User* user() const { return m_user.get(); }

    // TODO(reactive core): published on a subject once core/rx exists; a plain copy until then.
    const FilmProfilesState& state() const { return m_state; }

    std::string container_dir() const override;
    std::string film_luts_cache_dir() const override;
    std::string print_luts_cache_dir() const override;
    expected<states::StoredProfile> get_film_profile(const std::string& id) const override;
    std::vector<states::PrintMediaEntry> print_media() const override;
    Error check_package(const std::string& local_path) const override;

private:
    std::shared_ptr<User> m_user;
    FilmProfilesState m_state;
};

// The process-wide print media registry, created on first use. Fill and copy it only under
// the catalogue (load_print_profiles, print_media), which serialises them against each other.
states::PrintMediaRegistry& print_media_registry();

} // namespace morvanta::platform
