/*
 * Joins the default damage kinds with their picture banks and builds one bundle from each. The
 * definitions are made once and kept; each fill walks them in order, so a refill gives the same
 * keys in the same order, while the pictures within a class are shuffled anew unless a seed is
 * given.
 */
#include "film/resources/patch_repo.h"

#include "core/states/hash.h"

#include <string>

namespace morvanta {

namespace {

// The pictures of each kind the records define; none for a kind without a bank.
const ImageBank* bank_of(const std::string& id) {
    // Holds function pointers, so that only the bank of the matching id is fetched. The id must
    // match exactly, case included.
    const struct {
        const char* id;
        const ImageBank& (*bank)();
    } banks[] = {{"dust", &dust_image_bank},
                 {"hairs", &hairs_image_bank},
                 {"scratches", &scratches_image_bank}};
    for (const auto& entry : banks) {
        if (id == entry.id) {
            return &entry.bank();
        }
    }
    return nullptr;
}

std::vector<PatchBundleDefinition> make_definitions() {
    std::vector<PatchBundleDefinition> definitions;
    for (const states::PatchState& state : states::default_damage_kinds()) {
        PatchBundleDefinition definition;
        definition.state = state;
        definition.images = bank_of(state.id);
        // Each kind belongs to both types, so asking for either one gives them all.
        definition.types = {0, 1};
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

} // namespace

const std::vector<PatchBundleDefinition>& damage_patch_definitions() {
    static const std::vector<PatchBundleDefinition> definitions = make_definitions();
    return definitions;
}

std::shared_ptr<impl::patch_repo_impl>& patch_repo() {
    static std::shared_ptr<impl::patch_repo_impl> repo = make_patch_repo();
    return repo;
}

std::shared_ptr<impl::patch_repo_impl> make_patch_repo(std::uint32_t shuffle_seed) {
    auto repo = std::make_shared<impl::patch_repo_impl>();
    fill_patch_repo(*repo, shuffle_seed);
    return repo;
}

std::uint64_t fill_patch_repo(impl::patch_repo_impl& repo, std::uint32_t shuffle_seed) {
    repo.keys.clear();
    repo.bundles.clear();
    for (const auto& definition : damage_patch_definitions()) {
        const std::uint64_t key = patch_bundle_key(definition);
        // A named object rather than a temporary, with which the conditional below would copy the
        // whole bank. A kind without a bank still gets a bundle and a key, just no size classes.
        static const ImageBank kNoImages;
        repo.bundles[key] = std::make_shared<PatchBundle>(
            definition.state, definition.images ? *definition.images : kNoImages,
            definition.image_tag, definition.types, PatchBundle::kMaxImagesPerSize, shuffle_seed);
        repo.keys.push_back(key);
    }
    return repo.keys.size();
}

std::uint64_t patch_bundle_key(const PatchBundleDefinition& definition) {
    // Must stay the same hash that the bundle's constructor stamps on its pictures as bundle_key.
    return fnv1a_64(definition.state.id);
}

std::vector<std::uint64_t> patch_keys_of_types(const impl::patch_repo_impl& repo,
                                               const std::vector<std::int32_t>& types) {
    return impl::keys_of_types(repo, types,
                               [](const PatchBundle& bundle) { return bundle.types(); });
}

} // namespace morvanta
