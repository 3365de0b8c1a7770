// The process-wide damage patch repository: one bundle per damage kind (Dust, Hairs,
// Scratches, in that order), keyed by the FNV-1a-64 hash of the kind's id. Built on first use
// and refilled once at start-up; read-only afterwards, so readers take no lock.
#pragma once

#include "film/resources/bundle_repo.h"
#include "film/resources/patch_bundle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

// A damage kind as the program carries it.
struct PatchBundleDefinition {
    states::PatchState state;
    // The kind's pictures; not owned (the banks live until exit).
    const ImageBank* images = nullptr;
    std::int32_t image_tag = 0;
    std::vector<std::int32_t> types;
};

// Dust, Hairs and Scratches; their order is the repository's everywhere.
const std::vector<PatchBundleDefinition>& damage_patch_definitions();

namespace impl {
using patch_repo_impl = bundle_repo<PatchBundle>;
} // namespace impl

// The repository, made and filled by the first call from any thread. Filling reads the header
// of every picture of the banks (no decoding). A test whose draws must pick the same pictures in
// every process replaces it with a seeded one before any render reads it.
std::shared_ptr<impl::patch_repo_impl>& patch_repo();

// `shuffle_seed` as the bundles take it: 0 orders each class at random.
std::shared_ptr<impl::patch_repo_impl> make_patch_repo(std::uint32_t shuffle_seed = 0);

// Empties the repository and adds one bundle per definition; returns the number of keys.
std::uint64_t fill_patch_repo(impl::patch_repo_impl& repo, std::uint32_t shuffle_seed = 0);

std::uint64_t patch_bundle_key(const PatchBundleDefinition& definition);

// Every key for an empty list; otherwise the keys of the kinds with one of the types.
std::vector<std::uint64_t> patch_keys_of_types(const impl::patch_repo_impl& repo,
                                               const std::vector<std::int32_t>& types);

} // namespace morvanta
