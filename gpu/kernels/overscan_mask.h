// The perforation mask the film gate publishes to the texture kernels of the same chain: 1 over
// the picture and the gate, falling to 0 inside the perforation holes. The publisher calls
// set_mask, then every listener in registration order; set_mask alone notifies nobody.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace morvanta {

struct TextureHolder;

namespace impl {
struct OverscanMaskImpl;
} // namespace impl

class OverscanMask {
public:
    using Listener = std::function<void()>;

    OverscanMask();
    OverscanMask(const OverscanMask&) = delete;
    OverscanMask& operator=(const OverscanMask&) = delete;
    virtual ~OverscanMask();

    virtual void set_mask(const std::shared_ptr<TextureHolder>& mask);
    // Empty until the first set_mask.
    virtual const std::shared_ptr<TextureHolder>& get_mask() const;
    // Listeners are never removed; they run on the chain's thread.
    virtual void add_listener(const Listener& listener);
    virtual std::vector<Listener>& listeners();

    // What a consumer binds: its mask, or else a 1 x 1 texture in the source's format (made once
    // and kept in `mask`), which the device code treats as no mask. Throws without a source.
    static const std::shared_ptr<TextureHolder>&
    mask_or_placeholder(std::shared_ptr<TextureHolder>& mask, const void* command_queue,
                        const std::shared_ptr<TextureHolder>& source, const char* owner);

private:
    std::shared_ptr<impl::OverscanMaskImpl> m_impl;
};

} // namespace morvanta
