#include "film/resources/patch_repo.h"

#include "core/states/hash.h"

namespace morvanta {

namespace {

PatchBundleDefinition kind(const char* name, const char* id, const ImageBank& images) {
    PatchBundleDefinition definition;
    definition.state.name = name;
    definition.state.id = id;
    definition.images = &images;
    definition.types = {0, 1};
    return definition;
}

std::vector<PatchBundleDefinition> make_definitions() {
    PatchBundleDefinition scratches = kind("Scratches", "scratches", scratches_image_bank());
    // Thin upright lines: fewer and smaller, never rotated or warped.
    scratches.state.amount.value = 2;
    scratches.state.size_balance.value = 25;
    scratches.state.scale.value = 20;
    scratches.state.scale.hi = 1;
    scratches.state.warp = false;
    scratches.state.rotate = false;
    return {kind("Dust", "dust", dust_image_bank()), kind("Hairs", "hairs", hairs_image_bank()),
            scratches};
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

std::shared_ptr<impl::patch_repo_impl> make_patch_repo() {
    auto repo = std::make_shared<impl::patch_repo_impl>();
    fill_patch_repo(*repo);
    return repo;
}

std::uint64_t fill_patch_repo(impl::patch_repo_impl& repo) {
    repo.keys.clear();
    repo.bundles.clear();
    for (const auto& definition : damage_patch_definitions()) {
        const std::uint64_t key = patch_bundle_key(definition);
        static const ImageBank kNoImages;
        repo.bundles[key] = std::make_shared<PatchBundle>(
            definition.state, definition.images ? *definition.images : kNoImages,
            definition.image_tag, definition.types);
        repo.keys.push_back(key);
    }
    return repo.keys.size();
}

std::uint64_t patch_bundle_key(const PatchBundleDefinition& definition) {
    return fnv1a_64(definition.state.id);
}

std::vector<std::uint64_t> patch_keys_of_types(const impl::patch_repo_impl& repo,
                                               const std::vector<std::int32_t>& types) {
    return impl::keys_of_types(repo, types,
                               [](const PatchBundle& bundle) { return bundle.types(); });
}

} // namespace morvanta
