/*
 * Each lookup checks the map under the mutex, generates on a miss with the mutex released, then
 * locks again to count and store the result. The map holds the entries and a list holds their keys
 * in order of use. Each entry keeps an iterator into that list, so a key must enter and leave both
 * together. Storing goes through entry_locked and then resize_locked, which corrects the byte
 * total and trims from the back. The _locked methods expect the caller to hold m_lock, which is
 * not recursive.
 */
#include "film/effects/grain/grain_field_cache.h"

namespace morvanta::grain {

std::shared_ptr<const GrainField>
GrainFieldCache::get(const FieldKey& key,
                     const std::function<std::shared_ptr<const GrainField>()>& generate) {
    {
        std::scoped_lock guard(m_lock);
        const auto found = m_fields.find(key);
        // An entry made for box weights alone has a null field and counts as a miss here.
        if (found != m_fields.end() && found->second.field) {
            // Splicing relinks the node in place, so the iterator stored in the entry stays valid.
            m_uses.splice(m_uses.begin(), m_uses, found->second.use);
            return found->second.field;
        }
    }
    std::shared_ptr<const GrainField> field = generate();
    std::scoped_lock guard(m_lock);
    // Counted before the null test, so a generation that returns null counts as well, while one
    // that throws does not.
    ++m_generated;
    if (!field) {
        return field;
    }
    // Looked up afresh, because the entry found before generating may have been erased while the
    // mutex was free.
    const auto found = m_fields.find(key);
    // Another render may have stored the same field meanwhile: its texels are the same.
    if (found != m_fields.end() && found->second.field) {
        return field;
    }
    // Kept beside the weights made without it, if any.
    const std::size_t bytes = (found != m_fields.end() ? found->second.bytes : 0) + field->bytes;
    // An entry larger than the bound is never stored. This also keeps the reference below valid:
    // resize_locked moves the entry to the front, and trimming stops at the latest when it alone
    // is left.
    if (bytes > m_limit) {
        return field;
    }
    Entry& entry = entry_locked(key);
    entry.field = field;
    resize_locked(entry, bytes);
    return field;
}

std::shared_ptr<const BoxWeights>
GrainFieldCache::box_weights(const FieldKey& key, const std::vector<std::uint32_t>& view,
                             const std::function<std::shared_ptr<const BoxWeights>()>& generate) {
    {
        std::scoped_lock guard(m_lock);
        const auto found = m_fields.find(key);
        if (found != m_fields.end() && found->second.weights && found->second.view == view) {
            return found->second.weights;
        }
    }
    std::shared_ptr<const BoxWeights> weights = generate();
    std::scoped_lock guard(m_lock);
    ++m_weighed;
    if (!weights) {
        return weights;
    }
    const auto found = m_fields.find(key);
    const bool field = found != m_fields.end() && found->second.field;
    // The weights being replaced are left out of the sum: a field of 300 bytes with old weights of
    // 50 and new ones of 80 comes to 380.
    const std::size_t bytes = (field ? found->second.field->bytes : 0) + weights->bytes;
    // Weights that would not fit beside their field leave it as it was.
    if (bytes > m_limit) {
        return weights;
    }
    Entry& entry = entry_locked(key);
    entry.view = view;
    entry.weights = weights;
    resize_locked(entry, bytes);
    return weights;
}

void GrainFieldCache::set_max_bytes(std::size_t bytes) {
    std::scoped_lock guard(m_lock);
    m_limit = bytes;
    trim_locked();
}

std::size_t GrainFieldCache::max_bytes() const {
    std::scoped_lock guard(m_lock);
    return m_limit;
}

std::size_t GrainFieldCache::stored_bytes() const {
    std::scoped_lock guard(m_lock);
    return m_bytes;
}

std::size_t GrainFieldCache::size() const {
    std::scoped_lock guard(m_lock);
    return m_fields.size();
}

std::uint64_t GrainFieldCache::generations() const {
    std::scoped_lock guard(m_lock);
    return m_generated;
}

std::uint64_t GrainFieldCache::weight_generations() const {
    std::scoped_lock guard(m_lock);
    return m_weighed;
}

GrainFieldCache::Entry& GrainFieldCache::entry_locked(const FieldKey& key) {
    // An existing entry is left untouched. A new one starts at 0 bytes, so the total stays right
    // until resize_locked runs.
    const auto [at, made] = m_fields.try_emplace(key);
    if (made) {
        m_uses.push_front(key);
        at->second.use = m_uses.begin();
    }
    return at->second;
}

void GrainFieldCache::resize_locked(Entry& entry, std::size_t bytes) {
    // The old share is taken out before the new one goes in: with 900 bytes in total, an entry
    // growing from 300 to 380 gives 980.
    m_bytes = m_bytes - entry.bytes + bytes;
    entry.bytes = bytes;
    m_uses.splice(m_uses.begin(), m_uses, entry.use);
    trim_locked();
}

void GrainFieldCache::trim_locked() {
    while (m_bytes > m_limit && !m_uses.empty()) {
        const auto found = m_fields.find(m_uses.back());
        // Erasing drops only the cache's own references, so a render that still holds the field or
        // weights keeps them alive.
        m_bytes -= found->second.bytes;
        m_fields.erase(found);
        m_uses.pop_back();
    }
}

GrainFieldCache& field_cache() {
    static auto* cache = new GrainFieldCache;
    return *cache;
}

} // namespace morvanta::grain
