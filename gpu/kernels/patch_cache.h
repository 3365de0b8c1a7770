// The process-wide cache of decoded damage patch textures: each bank picture is decoded once per
// command queue and shared by every later render. One mutex, never held while decoding; the
// stored bytes are bounded (least recently used entries go first), and a texture that did not
// fit is still handed out.
#pragma once

#include "film/resources/patch_image.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace morvanta {

struct TextureHolder;

namespace impl {

struct patch_cache {
    static constexpr std::size_t kDefaultMaxBytes = std::size_t{512} << 20;

    // What a texture depends on: the queue, the kind, the drawn index, the file's length and
    // the picture's size.
    using Key = std::tuple<const void*, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                           std::uint64_t>;

    // The texture of the picture on the queue, decoded on a miss (rgba32float); an empty
    // pointer for a null picture, one without bytes, or one that does not decode (traced; the
    // next call tries again).
    static std::shared_ptr<TextureHolder>
    get_texture(const std::shared_ptr<patch_cache>& cache, const void* command_queue,
                const std::shared_ptr<const states::PatchImage>& image, std::uint64_t index);

    // The application sets it from its settings at start-up; a smaller bound drops entries.
    void set_max_bytes(std::size_t bytes);
    std::size_t max_bytes() const;
    std::size_t stored_bytes() const;
    std::size_t size() const;

private:
    struct Entry {
        std::shared_ptr<TextureHolder> texture;
        std::size_t bytes = 0;
        std::list<Key>::iterator use;
    };

    void trim_locked();

    mutable std::mutex lock;
    std::map<Key, Entry> textures;
    // Most recently used first.
    std::list<Key> uses;
    std::size_t bytes = 0;
    std::size_t limit = kDefaultMaxBytes;
};

const std::shared_ptr<patch_cache>& get_patch_cache();

} // namespace impl

} // namespace morvanta
