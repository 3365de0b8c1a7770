/*
 * Finds the carried picture for a size class and returns it as a texture, decoding it on the first
 * request. The shorter get() overloads fill in defaults and end in the full one, which picks the
 * entry and passes it to make_texture(). There the lock, the lookup, the decode and the insert
 * form one step. The budget methods take the same lock.
 */
#include "gpu/kernels/overlay_image_cache.h"

#include "gpu/framework/texture_input.h"
#include "gpu/opencl/texture_holder.h"

#include <exception>

namespace morvanta::overlay {

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue) {
    return get(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int size_class) {
    return get(command_queue, size_class, states::make_default_stream_input_desc());
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int size_class,
                                                const states::ColorSpace& input) {
    for (const Entry& entry : images()) {
        // The first match decides: if it fails to decode, a later entry of the same class is not
        // tried.
        if (entry.size_class == size_class) {
            return make_texture(command_queue, size_class, entry, input);
        }
    }
    return nullptr;
}

std::shared_ptr<TextureHolder> image_cache::make_texture(const void* command_queue, int size_class,
                                                         const Entry& entry,
                                                         const states::ColorSpace& input) {
    if (entry.data == nullptr || entry.size == 0) {
        return nullptr;
    }
    // A std::exception thrown while locking, decoding or inserting becomes a null result, like a
    // failed decode.
    try {
        const std::scoped_lock lock(m_lock);
        // The entry is not part of the key, so a subclass must keep the same picture first in each
        // size class. The queue counts by address: a second queue gets its own texture.
        const Key key{m_id, size_class, reinterpret_cast<std::uintptr_t>(command_queue),
                      static_cast<std::int32_t>(input.type)};
        if (auto found = m_textures.find(key)) {
            return *found;
        }
        TextureInput decoder(command_queue, TextureDesc::PixelFormat::rgba32float);
        if (decoder.load_from_data(entry.data, entry.size).code.value() != 0) {
            return nullptr;
        }
        std::shared_ptr<TextureHolder> texture = decoder.get_texture();
        if (!texture) {
            return nullptr;
        }
        // Only a complete texture gets here, so failures leave no entry behind.
        return m_textures.insert(key, texture, texture->get_desc().length());
    } catch (const std::exception&) {
        return nullptr;
    }
}

void image_cache::set_byte_budget(std::size_t bytes) {
    const std::scoped_lock lock(m_lock);
    m_textures.set_budget(bytes);
}

std::size_t image_cache::byte_budget() const {
    const std::scoped_lock lock(m_lock);
    return m_textures.budget();
}

std::size_t image_cache::bytes() const {
    const std::scoped_lock lock(m_lock);
    return m_textures.bytes();
}

} // namespace morvanta::overlay
