// The process-wide film gate repository: a shared copy of each gate of the catalogue, keyed by
// the FNV-1a-64 hash of its id, keys in catalogue order. Built on first use and refilled once
// at start-up; read-only afterwards, so readers take no lock.
#pragma once

#include "core/states/hash.h"
#include "film/resources/bundle_repo.h"
#include "film/resources/overscan_bundle_definition.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

namespace impl {
using gate_repo_impl = bundle_repo<OverscanBundleDefinition>;
} // namespace impl

// The repository, made and filled by the first call from any thread.
std::shared_ptr<impl::gate_repo_impl>& gate_repo();

std::shared_ptr<impl::gate_repo_impl> make_gate_repo();

// Empties the repository and adds a copy of every gate; returns the number of keys.
std::uint64_t fill_gate_repo(impl::gate_repo_impl& repo);

// Every key for an empty list; otherwise the keys of the gates with one of the types.
std::vector<std::uint64_t> gate_keys_of_types(const impl::gate_repo_impl& repo,
                                              const std::vector<std::int32_t>& types);

// The key of the Super 35mm 1.37:1 gate.
constexpr std::uint64_t default_gate_key() {
    return fnv1a_64("film_gates_academy_super_35mm_137");
}

} // namespace morvanta
