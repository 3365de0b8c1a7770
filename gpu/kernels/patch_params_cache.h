// The process-wide store of frozen film-damage choices: per patch slot its parameters and per
// texture slot its picture index, so frozen damage stays put between renders. The first value
// stored under a slot wins until `clear` (the damage panel's profile choice and "Refresh").
// One mutex guards both maps; lookups hand out copies, so a clear never invalidates them.
#pragma once

#include "core/states/film_damage.h"
#include "gpu/kernels/patch_params.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace morvanta {

namespace impl {

struct patch_params_cache {
    // A slot: the kind's id, the slot index and the "Scale", "Size Balance" and "White-Black"
    // sliders truncated to whole values. Amount, opacity and chromaticity take no part.
    using Key = std::tuple<std::string, std::uint64_t, std::int64_t, std::int64_t, std::int64_t>;

    static Key patch_lock_key(const states::PatchState& patch, std::uint64_t index);

    // The index locked for the slot; `value` when none was, which is then stored. An exception
    // gives `value`.
    static std::int64_t lock_patch_index(const std::shared_ptr<patch_params_cache>& cache,
                                         std::int64_t value, const states::PatchState& patch,
                                         std::uint64_t index);
    // The same for a patch's parameters; an exception is traced and gives the all-zero record.
    static patch_params_t lock_patch_params(const std::shared_ptr<patch_params_cache>& cache,
                                            const patch_params_t& params,
                                            const states::PatchState& patch, std::uint64_t index);
    static void clear(const std::shared_ptr<patch_params_cache>& cache);
    // Counts the clears, so that what was drawn with the choices before one can be told apart.
    static std::uint64_t generation(const std::shared_ptr<patch_params_cache>& cache);

    std::map<Key, patch_params_t> params_map;
    std::map<Key, std::int64_t> index_map;
    std::uint64_t clears = 0;
    std::mutex lock;
};

} // namespace impl

// Made on the first call from any thread; lives until exit.
std::shared_ptr<impl::patch_params_cache>& get_patch_params_cache();

} // namespace morvanta
