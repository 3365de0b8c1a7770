/*
 * Keeps the first value offered for a slot and returns it on later calls, which holds a patch
 * still while frozen. Both lock functions build the slot's key and share one find-or-insert step;
 * they differ in their map and in what they return after an exception. Clearing empties both maps
 * and advances the counter under the same mutex.
 */
#include "gpu/kernels/patch_params_cache.h"

#include "core/states/dev_trace.h"

#include <cmath>
#include <exception>

namespace morvanta {

namespace impl {

namespace {

// Slider values count in whole steps; a value no document could give (NaN, beyond any range)
// still makes a key.
std::int64_t whole(float value) {
    // Casting NaN or infinity to an integer is undefined, so both share the key value 0.
    if (!std::isfinite(value)) {
        return 0;
    }
    // Truncation goes toward zero: 40.9 gives 40, -0.5 gives 0. The clamp keeps the cast within 64
    // bits.
    return static_cast<std::int64_t>(std::trunc(std::fmax(std::fmin(value, 1e15f), -1e15f)));
}

template <class Value>
Value lock_value(std::map<patch_params_cache::Key, Value>& map, std::mutex& lock,
                 const patch_params_cache::Key& key, const Value& value) {
    std::scoped_lock guard(lock);
    // An existing entry is left alone and the new value ignored. The returned copy is made before
    // the mutex is released.
    return map.try_emplace(key, value).first->second;
}

} // namespace

patch_params_cache::Key patch_params_cache::patch_lock_key(const states::PatchState& patch,
                                                           std::uint64_t index) {
    // Scale 40.2 and 40.9 share a slot; 41 opens another, and the old one waits for a return to 40
    // until a clear.
    return {patch.id, index, whole(patch.scale.value), whole(patch.size_balance.value),
            whole(patch.negative_balance.value)};
}

std::int64_t patch_params_cache::lock_patch_index(const std::shared_ptr<patch_params_cache>& cache,
                                                  std::int64_t value,
                                                  const states::PatchState& patch,
                                                  std::uint64_t index) {
    try {
        return lock_value(cache->index_map, cache->lock, patch_lock_key(patch, index), value);
    } catch (const std::exception& e) {
        dev_trace(" **** patch_params_cache PATCH index exception: %s", e.what());
        return value;
    }
}

patch_params_t
patch_params_cache::lock_patch_params(const std::shared_ptr<patch_params_cache>& cache,
                                      const patch_params_t& params, const states::PatchState& patch,
                                      std::uint64_t index) {
    try {
        return lock_value(cache->params_map, cache->lock, patch_lock_key(patch, index), params);
    } catch (const std::exception& e) {
        dev_trace(" **** patch_params_cache PATCH cache exception: %s", e.what());
    }
    return patch_params_t{};
}

void patch_params_cache::clear(const std::shared_ptr<patch_params_cache>& cache) {
    std::scoped_lock guard(cache->lock);
    cache->params_map.clear();
    cache->index_map.clear();
    ++cache->clears;
}

std::uint64_t patch_params_cache::generation(const std::shared_ptr<patch_params_cache>& cache) {
    std::scoped_lock guard(cache->lock);
    return cache->clears;
}

} // namespace impl

std::shared_ptr<impl::patch_params_cache>& get_patch_params_cache() {
    static std::shared_ptr<impl::patch_params_cache> cache =
        std::make_shared<impl::patch_params_cache>();
    return cache;
}

} // namespace morvanta
