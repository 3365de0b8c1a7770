#include "gpu/framework/texture_pool.h"

#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace morvanta {

namespace {

using Key =
    std::tuple<const void*, std::size_t, std::size_t, std::size_t, std::size_t, int, int, int>;

Key key_of(const void* queue, const TextureDesc& desc) {
    return {queue,
            desc.width,
            desc.height,
            desc.depth,
            desc.channels,
            static_cast<int>(desc.pixel_format),
            static_cast<int>(desc.type),
            desc.mem_flags};
}

struct Idle {
    std::shared_ptr<TextureHolder> texture;
    std::size_t bytes = 0;
    std::uint64_t since = 0;
};

} // namespace

struct TexturePool::State {
    mutable std::mutex lock;
    std::multimap<Key, Idle> idle;
    std::size_t idle_bytes = 0;
    std::size_t limit = 0;
    std::uint64_t clock = 0;

    // Takes out the longest idle textures until the rest fits; the caller releases them after
    // the lock is let go.
    std::vector<std::shared_ptr<TextureHolder>> trim_locked() {
        std::vector<std::shared_ptr<TextureHolder>> released;
        while (idle_bytes > limit && !idle.empty()) {
            auto oldest = idle.begin();
            for (auto at = idle.begin(); at != idle.end(); ++at) {
                if (at->second.since < oldest->second.since) {
                    oldest = at;
                }
            }
            idle_bytes -= oldest->second.bytes;
            released.push_back(std::move(oldest->second.texture));
            idle.erase(oldest);
        }
        return released;
    }

    void give_back(const Key& key, std::shared_ptr<TextureHolder> texture) {
        std::vector<std::shared_ptr<TextureHolder>> released;
        {
            const std::lock_guard hold(lock);
            const std::size_t bytes = texture->get_length();
            idle.emplace(key, Idle{std::move(texture), bytes, ++clock});
            idle_bytes += bytes;
            released = trim_locked();
        }
    }
};

TexturePool::TexturePool(std::size_t limit)
    : m_state(std::make_shared<State>()) {
    m_state->limit = limit;
}

TexturePool::~TexturePool() {
    clear();
}

TexturePool& TexturePool::shared() {
    static TexturePool* const instance = new TexturePool;
    return *instance;
}

std::shared_ptr<TextureHolder> TexturePool::acquire(const void* command_queue,
                                                    const TextureDesc& desc) {
    const Key key = key_of(command_queue, desc);
    std::shared_ptr<TextureHolder> texture;
    {
        const std::lock_guard hold(m_state->lock);
        const auto found = m_state->idle.find(key);
        if (found != m_state->idle.end()) {
            texture = std::move(found->second.texture);
            m_state->idle_bytes -= found->second.bytes;
            m_state->idle.erase(found);
        }
    }
    if (!texture) {
        texture = TextureHolder::Make(command_queue, desc);
    }
    // The handed-out pointer owns nothing itself: its deleter gives the texture back, to a pool
    // that may by then have gone, in which case the texture is simply released.
    TextureHolder* const raw = texture.get();
    return std::shared_ptr<TextureHolder>(raw, [weak = std::weak_ptr<State>(m_state), key,
                                                held = std::move(texture)](TextureHolder*) mutable {
        if (const std::shared_ptr<State> state = weak.lock()) {
            state->give_back(key, std::move(held));
        }
    });
}

void TexturePool::clear() {
    std::multimap<Key, Idle> released;
    const std::lock_guard hold(m_state->lock);
    released.swap(m_state->idle);
    m_state->idle_bytes = 0;
}

void TexturePool::set_limit(std::size_t bytes) {
    std::vector<std::shared_ptr<TextureHolder>> released;
    const std::lock_guard hold(m_state->lock);
    m_state->limit = bytes;
    released = m_state->trim_locked();
}

std::size_t TexturePool::idle_bytes() const {
    const std::lock_guard hold(m_state->lock);
    return m_state->idle_bytes;
}

std::size_t TexturePool::idle_count() const {
    const std::lock_guard hold(m_state->lock);
    return m_state->idle.size();
}

} // namespace morvanta
