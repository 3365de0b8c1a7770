// Pictures the program carries, one per size class (1k, 4k, 8k), handed out as GPU textures
// decoded once per command queue. Each subclass is a process-wide cache with its own list; the
// mutex is held for the whole lookup, a first decode included, so two renders never decode one
// picture twice. Decoded pictures are kept within a byte budget, least recently used out.
#pragma once

#include "core/states/color_space.h"
#include "gpu/framework/texture_budget_map.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvanta {

struct TextureHolder;

namespace overlay {

class image_cache {
public:
    struct Entry {
        // 0 = 1k, 1 = 4k, 2 = 8k.
        int size_class = 0;
        std::string name;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    virtual ~image_cache() = default;

    virtual const std::vector<Entry>& images() const = 0;
    // Size class 0.
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue);
    // With the processing engine's default input descriptor.
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue, int size_class);
    // The first entry of the size class, decoded into an rgba32float texture on the queue; null
    // when there is none or it does not decode (nothing is cached then, so the next call tries
    // again).
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue, int size_class,
                                               const states::ColorSpace& input);

    void set_byte_budget(std::size_t bytes);
    std::size_t byte_budget() const;
    std::size_t bytes() const;

protected:
    explicit image_cache(std::int64_t id)
        : m_id(id) {}

    std::shared_ptr<TextureHolder> make_texture(const void* command_queue, int size_class,
                                                const Entry& entry,
                                                const states::ColorSpace& input);

private:
    // Everything a decoded picture depends on, compared whole.
    struct Key {
        std::int64_t id;
        int size_class;
        std::uintptr_t command_queue;
        std::int32_t input_type;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    const std::int64_t m_id;
    mutable std::mutex m_lock;
    TextureBudgetMap<Key, std::shared_ptr<TextureHolder>> m_textures;
};

} // namespace overlay

} // namespace morvanta
