// Working textures kept by descriptor: a texture whose last user lets go goes back to the pool
// and is handed out again for the same descriptor on the same queue, so frames of one size reuse
// their memory instead of faulting in fresh pages every time. Idle textures beyond the limit are
// released, the longest idle first. Safe from any thread; no device call runs under its lock.
#pragma once

#include "gpu/opencl/texture_desc.h"

#include <cstddef>
#include <memory>

namespace morvanta {

// The idle bytes a pool keeps unless told otherwise: a few working planes of a 24 MP frame.
inline constexpr std::size_t kDefaultTexturePoolBytes = std::size_t{1536} << 20;

class TexturePool {
public:
    explicit TexturePool(std::size_t limit = kDefaultTexturePoolBytes);
    ~TexturePool();
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    // The pool the command classes share. Never destroyed, so a texture let go during static
    // destruction finds it; what it keeps then is not released.
    static TexturePool& shared();

    // A texture of `desc` (the label is not compared, only given) for the queue, its content
    // undefined: an idle one when the pool has it, else a new one. Throws as TextureHolder::Make
    // does. The texture returns to the pool when its last shared pointer goes, even past the pool's
    // life.
    std::shared_ptr<TextureHolder> acquire(const void* command_queue, const TextureDesc& desc);

    // A texture of `desc` holding `pixels` (float RGBA, rows of width texels, no gaps), from the
    // pool when it has one. Floats are written straight into the texture, half floats pass
    // through a kept staging buffer, so a frame of a size seen before touches no new pages.
    // Descriptors other than a 2D rgba32float or rgba16float texture get a new texture made with
    // the texels. Throws as TextureHolder::Make does, and std::runtime_error when the transfer
    // fails.
    std::shared_ptr<TextureHolder> upload(const void* command_queue, const TextureDesc& desc,
                                          const float* pixels);

    // Releases every idle texture now; textures in use return later as usual.
    void clear();
    // Idle textures beyond `bytes` are released at once and from then on.
    void set_limit(std::size_t bytes);

    std::size_t idle_bytes() const;
    std::size_t idle_count() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace morvanta
