/*
 * Looks decoded pictures up by queue and picture identity and decodes them on a miss. get_texture
 * makes a first lookup under the lock, decodes without it, looks again and then inserts. The map
 * of entries, the list of their order of use and the byte total change together under the lock.
 * Exceptions are traced and become a null pointer.
 */
#include "gpu/kernels/patch_cache.h"

#include "core/states/dev_trace.h"
#include "gpu/framework/texture_input.h"
#include "gpu/opencl/texture_holder.h"

#include <exception>

namespace morvanta::impl {

std::shared_ptr<TextureHolder>
patch_cache::get_texture(const std::shared_ptr<patch_cache>& cache, const void* command_queue,
                         const std::shared_ptr<const states::PatchImage>& image,
                         std::uint64_t index) {
    if (!cache || !image || image->data.empty()) {
        return nullptr;
    }
    try {
        const Key key{command_queue,      image->bundle_key, index,
                      image->data.size(), image->width,      image->height};
        {
            std::scoped_lock guard(cache->lock);
            const auto found = cache->textures.find(key);
            if (found != cache->textures.end()) {
                // splice relinks the node without copying it, so the iterator stored in the entry
                // stays valid.
                cache->uses.splice(cache->uses.begin(), cache->uses, found->second.use);
                return found->second.texture;
            }
        }
        morvanta::TextureInput input(command_queue, TextureDesc::PixelFormat::rgba32float);
        const Error error = input.load_from_data(image->data);
        if (error.code) {
            dev_trace(
                " **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                error.message().c_str());
            return nullptr;
        }
        std::shared_ptr<TextureHolder> texture = input.get_texture();
        std::scoped_lock guard(cache->lock);
        // Another thread may have stored the same picture meanwhile: the first one stays.
        const auto found = cache->textures.find(key);
        if (found != cache->textures.end()) {
            return found->second.texture;
        }
        const std::size_t length = texture->get_length();
        // Storing a texture larger than the whole bound would make trim_locked evict the other
        // entries and then this one.
        if (length > cache->limit) {
            return texture;
        }
        // The list node comes first because the entry stores an iterator to it. Trimming starts at
        // the other end of the list, so the new entry is the last candidate.
        cache->uses.push_front(key);
        cache->textures.emplace(key, Entry{texture, length, cache->uses.begin()});
        cache->bytes += length;
        cache->trim_locked();
        return texture;
    } catch (const std::exception& e) {
        dev_trace(" **** patch_cache PATCH cache exception: %s", e.what());
    } catch (...) {
        dev_trace(" **** patch_cache PATCH cache exception: %s", "unknown error");
    }
    return nullptr;
}

void patch_cache::set_max_bytes(std::size_t max) {
    std::scoped_lock guard(lock);
    limit = max;
    trim_locked();
}

std::size_t patch_cache::max_bytes() const {
    std::scoped_lock guard(lock);
    return limit;
}

std::size_t patch_cache::stored_bytes() const {
    std::scoped_lock guard(lock);
    return bytes;
}

std::size_t patch_cache::size() const {
    std::scoped_lock guard(lock);
    return textures.size();
}

void patch_cache::trim_locked() {
    // The caller must hold the lock. With a limit of 100 and entries of 40, 40 and 30 bytes,
    // dropping the oldest 40 leaves 70 and the loop stops.
    while (bytes > limit && !uses.empty()) {
        const auto found = textures.find(uses.back());
        bytes -= found->second.bytes;
        textures.erase(found);
        uses.pop_back();
    }
}

const std::shared_ptr<patch_cache>& get_patch_cache() {
    static const std::shared_ptr<patch_cache> cache = std::make_shared<patch_cache>();
    return cache;
}

} // namespace morvanta::impl
