/*
 * Copies the gate catalogue into a repository that is keyed by hashed id and can be queried by
 * type. The getter builds one instance through the maker, which hands an empty repository to the
 * filler; the type query only reads what the filler left.
 */
#include "film/resources/gate_repo.h"

#include "film/resources/gate_presets.h"

namespace morvanta {

std::shared_ptr<impl::gate_repo_impl>& gate_repo() {
    static std::shared_ptr<impl::gate_repo_impl> repo = make_gate_repo();
    return repo;
}

std::shared_ptr<impl::gate_repo_impl> make_gate_repo() {
    auto repo = std::make_shared<impl::gate_repo_impl>();
    fill_gate_repo(*repo);
    return repo;
}

std::uint64_t fill_gate_repo(impl::gate_repo_impl& repo) {
    // Both containers are emptied together: keys left from an earlier fill would be listed twice.
    repo.keys.clear();
    repo.bundles.clear();
    for (const auto& definition : gate_definitions()) {
        const std::uint64_t key = fnv1a_64(definition.id);
        repo.bundles[key] = std::make_shared<OverscanBundleDefinition>(definition);
        repo.keys.push_back(key);
    }
    return repo.keys.size();
}

std::vector<std::uint64_t> gate_keys_of_types(const impl::gate_repo_impl& repo,
                                              const std::vector<std::int32_t>& types) {
    return impl::keys_of_types(repo, types,
                               [](const OverscanBundleDefinition& gate) { return gate.types; });
}

} // namespace morvanta
