/*
 * Keeps released device textures in a map and hands them out again by descriptor and queue.
 * acquire takes an idle texture out of the map or makes a new one, and wraps it in a pointer whose
 * deleter calls give_back; give_back files it again and trims the map to the limit. upload builds
 * on acquire and fills the texture, sending half floats through staging buffers kept in a second
 * map. Both maps sit in one State under one mutex, and what leaves them for good is collected in
 * local containers that are destroyed after the unlock.
 */
#include "gpu/framework/texture_pool.h"

#include "gpu/framework/function.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace morvanta {

namespace {

using Key =
    std::tuple<const void*, std::size_t, std::size_t, std::size_t, std::size_t, int, int, int>;

// A descriptor field that changes the allocation has to be part of the key, or acquire would hand
// out a texture of the wrong kind.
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
    // Length at the time of return; the same number is subtracted on removal, which keeps
    // idle_bytes exact.
    std::size_t bytes = 0;
    // Value of State::clock at the return: it counts returns, not time, and a smaller number means
    // idle for longer.
    std::uint64_t since = 0;
};

} // namespace

struct TexturePool::State {
    mutable std::mutex lock;
    std::multimap<Key, Idle> idle;
    std::size_t idle_bytes = 0;
    // Bounds the idle textures only; staging buffers and textures in use do not count.
    std::size_t limit = 0;
    std::uint64_t clock = 0;
    // Staging buffers of the uploads by queue and length, taken out while in use.
    std::multimap<std::pair<const void*, std::size_t>, std::shared_ptr<MemoryHolder>> staging;

    // Takes out the longest idle textures until the rest fits; the caller releases them after
    // the lock is let go.
    std::vector<std::shared_ptr<TextureHolder>> trim_locked() {
        std::vector<std::shared_ptr<TextureHolder>> released;
        // With a limit of 100 and idle textures of 60, 50 and 40 bytes, returned in that order,
        // the sum 150 drops to 90 once the first is out, and the loop ends. A texture larger than
        // the limit goes as well, after the older ones.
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
            // Read before the move below empties the pointer.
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
        // Finding and erasing under one lock keeps two callers from receiving the same texture.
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
    } else {
        // A reused texture still carries the label of its previous user.
        texture->set_label(desc.label);
    }
    // The handed-out pointer owns nothing itself: its deleter gives the texture back, to a pool
    // that may by then have gone, in which case the texture is simply released.
    TextureHolder* const raw = texture.get();
    // raw is read before the capture moves texture away. The deleter ignores its argument because
    // held is the real owner, and it is mutable so that held can be moved on into the pool.
    return std::shared_ptr<TextureHolder>(raw, [weak = std::weak_ptr<State>(m_state), key,
                                                held = std::move(texture)](TextureHolder*) mutable {
        if (const std::shared_ptr<State> state = weak.lock()) {
            state->give_back(key, std::move(held));
        }
    });
}

std::shared_ptr<TextureHolder> TexturePool::upload(const void* command_queue,
                                                   const TextureDesc& desc, const float* pixels) {
    const bool float_rgba = desc.pixel_format == TextureDesc::PixelFormat::rgba32float ||
                            desc.pixel_format == TextureDesc::PixelFormat::rgba16float;
    if (!pixels || !float_rgba || desc.type != TextureDesc::Type::texture2D || desc.channels != 4 ||
        desc.depth != 1) {
        return TextureHolder::Make(command_queue, desc, pixels);
    }
    // The texture first: a descriptor the device refuses fails with the texture's own error.
    std::shared_ptr<TextureHolder> texture = acquire(command_queue, desc);
    if (desc.pixel_format == TextureDesc::PixelFormat::rgba32float) {
        const Error written = texture->set_contents(pixels, desc.length());
        if (written.code.value() != 0) {
            throw std::runtime_error("Unable to upload texels: " + written.message());
        }
        return texture;
    }
    // Half floats are made on the device from the floats in a kept staging buffer.
    const std::pair<const void*, std::size_t> key{command_queue,
                                                  desc.width * desc.height * 4 * sizeof(float)};
    std::shared_ptr<MemoryHolder> staging;
    {
        // A second upload of the same size running meanwhile does not find this buffer and uses
        // another, so neither overwrites the other's floats.
        const std::lock_guard hold(m_state->lock);
        const auto found = m_state->staging.find(key);
        if (found != m_state->staging.end()) {
            staging = std::move(found->second);
            m_state->staging.erase(found);
        }
    }
    if (!staging) {
        staging = MemoryHolder::Make(command_queue, nullptr, key.second, 1);
    }
    const Error written = staging->set_contents(pixels, key.second);
    if (written.code.value() != 0) {
        throw std::runtime_error("Unable to upload texels: " + written.message());
    }
    // Created with waiting on, since the staging buffer goes back to the map right after and the
    // next upload may overwrite it.
    Function copy(command_queue, "kernel_buffer_to_texture", true, "");
    copy.execute([&](CommandEncoder& encoder) {
        encoder.set(staging, 0);
        encoder.set(texture, 1);
        return CommandEncoder::Size{desc.width, desc.height, 1};
    });
    const std::lock_guard hold(m_state->lock);
    // Reached only on success; a buffer whose transfer threw is dropped instead of kept.
    m_state->staging.emplace(key, std::move(staging));
    return texture;
}

void TexturePool::clear() {
    // Locals are destroyed in reverse order, so declaring these before the guard unlocks first and
    // releases the device memory afterwards.
    std::multimap<Key, Idle> released;
    std::multimap<std::pair<const void*, std::size_t>, std::shared_ptr<MemoryHolder>> staging;
    const std::lock_guard hold(m_state->lock);
    released.swap(m_state->idle);
    staging.swap(m_state->staging);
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
