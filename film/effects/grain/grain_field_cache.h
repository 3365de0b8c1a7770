// The process-wide cache of film grain fields: the texels of the grain texture that do not
// depend on the picture, kept between renders so that a change elsewhere in the chain (or of the
// picture alone) does not generate them again. One mutex, never held while generating; the
// stored bytes are bounded (least recently used entries go first), and a field that did not fit
// is still handed out.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace morvanta {

struct TextureHolder;
struct MemoryHolder;

namespace grain {

// The generated layers of the grain texels at cols x rows of a grain texture, with the tables
// the kernels index them by.
struct GrainField {
    // rgba16float, cols.size() x rows.size(): both noise layers, then the two colour layers.
    std::shared_ptr<TextureHolder> texture;
    std::shared_ptr<MemoryHolder> cols;
    std::shared_ptr<MemoryHolder> rows;
    // Per grain texture column (row): its place in the field.
    std::shared_ptr<MemoryHolder> column_of;
    std::shared_ptr<MemoryHolder> row_of;
    std::size_t bytes = 0;
};

// What a view's resampler reads of a field that does not depend on the picture: the box weights
// of each destination texel (FilmGrain.cl).
struct BoxWeights {
    std::shared_ptr<MemoryHolder> buffer;
    std::size_t bytes = 0;
};

struct FieldKey {
    const void* queue = nullptr;
    // The generator's options (floats by their bits) and timer.
    std::uint32_t is_clustered = 0;
    std::uint32_t cluster_size = 0;
    std::uint32_t scale = 0;
    std::uint32_t colored = 0;
    std::uint32_t rotation = 0;
    std::uint32_t timer = 0;
    std::size_t grain_width = 0;
    std::size_t grain_height = 0;
    std::vector<std::int32_t> cols;
    std::vector<std::int32_t> rows;

    friend auto operator<=>(const FieldKey&, const FieldKey&) = default;
};

class GrainFieldCache {
public:
    static constexpr std::size_t kDefaultMaxBytes = std::size_t{512} << 20;

    // The field of the key, made by `generate` on a miss. A generation that throws stores
    // nothing and passes the exception on. An entry with only box weights takes the field beside
    // them.
    std::shared_ptr<const GrainField>
    get(const FieldKey& key, const std::function<std::shared_ptr<const GrainField>()>& generate);

    // The box weights of the view `view` (its geometry, as the caller encodes it) of the field of
    // `key`, made by `generate` unless they are kept. They are kept under the key, with its field
    // if that is kept, in place of another view's, their bytes counted with it, and leave with
    // it. A reduced view's weights are made without a field.
    std::shared_ptr<const BoxWeights>
    box_weights(const FieldKey& key, const std::vector<std::uint32_t>& view,
                const std::function<std::shared_ptr<const BoxWeights>()>& generate);

    // The application sets it from its settings at start-up; a smaller bound drops entries.
    void set_max_bytes(std::size_t bytes);
    std::size_t max_bytes() const;
    std::size_t stored_bytes() const;
    std::size_t size() const;
    // Fields generated since the cache was made, stored or not.
    std::uint64_t generations() const;
    // Box weights made since the cache was made, kept or not.
    std::uint64_t weight_generations() const;

private:
    struct Entry {
        // Null where only the weights were made.
        std::shared_ptr<const GrainField> field;
        std::list<FieldKey>::iterator use;
        std::vector<std::uint32_t> view;
        std::shared_ptr<const BoxWeights> weights;
        // The field's and the weights'.
        std::size_t bytes = 0;
    };

    // The entry of `key`, made empty (holding nothing, most recently used) if there was none.
    Entry& entry_locked(const FieldKey& key);
    // `entry` holding `bytes` from now on, most recently used; then the cache trimmed to its bound.
    void resize_locked(Entry& entry, std::size_t bytes);
    void trim_locked();

    mutable std::mutex m_lock;
    std::map<FieldKey, Entry> m_fields;
    // Most recently used first.
    std::list<FieldKey> m_uses;
    std::size_t m_bytes = 0;
    std::size_t m_limit = kDefaultMaxBytes;
    std::uint64_t m_generated = 0;
    std::uint64_t m_weighed = 0;
};

// Left alive at exit: its textures must not be released after the device is gone.
GrainFieldCache& field_cache();

} // namespace grain

} // namespace morvanta
