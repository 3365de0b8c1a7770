// The shape shared by the damage patch and film gate repositories: keys in insertion order and
// a map from key to shared bundle. Filled at start-up, then only read (no lock).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {

template <class Bundle>
struct bundle_repo {
    std::vector<std::uint64_t> keys;
    std::map<std::uint64_t, std::shared_ptr<Bundle>> bundles;
};

} // namespace impl

// The bundle stored under `key`, or one shared empty pointer. A miss leaves the repository as
// it was, so that concurrent readers never write.
template <class Bundle>
const std::shared_ptr<Bundle>& get_bundle(const impl::bundle_repo<Bundle>& repo,
                                          std::uint64_t key) {
    static const std::shared_ptr<Bundle> empty;
    const auto found = repo.bundles.find(key);
    return found == repo.bundles.end() ? empty : found->second;
}

namespace impl {

// All keys for an empty `types`; otherwise, in key order, each key whose bundle has one of the
// types, once however many of them it has.
template <class Bundle, class TypesOf>
std::vector<std::uint64_t> keys_of_types(const bundle_repo<Bundle>& repo,
                                         const std::vector<std::int32_t>& types, TypesOf types_of) {
    if (types.empty()) {
        return repo.keys;
    }
    std::vector<std::uint64_t> keys;
    for (const std::uint64_t key : repo.keys) {
        const auto& bundle = get_bundle(repo, key);
        if (!bundle) {
            continue;
        }
        const std::vector<std::int32_t> own = types_of(*bundle);
        const bool shared = std::any_of(types.begin(), types.end(), [&](std::int32_t type) {
            return std::find(own.begin(), own.end(), type) != own.end();
        });
        if (shared) {
            keys.push_back(key);
        }
    }
    return keys;
}

} // namespace impl

} // namespace morvanta
