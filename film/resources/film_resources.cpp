#include "film/resources/film_resources.h"

#include "core/states/film_resource_source.h"
#include "film/resources/gate_repo.h"
#include "film/resources/patch_repo.h"

namespace morvanta {

namespace {

std::vector<states::PatchState> damage_kinds() {
    const auto& repo = *patch_repo();
    std::vector<states::PatchState> kinds;
    for (const std::uint64_t key : patch_keys_of_types(repo, {})) {
        if (const auto& bundle = get_bundle(repo, key)) {
            kinds.push_back(bundle->definition());
        }
    }
    return kinds;
}

std::optional<std::string> default_gate_id() {
    if (const auto& gate = get_bundle(*gate_repo(), default_gate_key())) {
        return gate->id;
    }
    return std::nullopt;
}

const states::FilmResourceSource kRepositories{&damage_kinds, &default_gate_id};

} // namespace

void install_film_resources() {
    states::install_film_resource_source(&kRepositories);
}

void load_film_resources() {
    install_film_resources();
    // The first use fills the patch repository; filling it again would only read every picture
    // once more and shuffle anew.
    patch_repo();
    fill_gate_repo(*gate_repo());
}

} // namespace morvanta
