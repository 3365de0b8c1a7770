/*
 * Keeps one mask texture and a list of callbacks behind a shared implementation object, and
 * supplies a small texture to bind when a consumer has no mask. Storing a mask and running the
 * callbacks are separate steps, so a publisher walks listeners() itself once set_mask has
 * returned.
 */
#include "gpu/kernels/overscan_mask.h"

#include "gpu/opencl/texture_holder.h"

#include <stdexcept>
#include <string>

namespace morvanta {

namespace impl {

struct OverscanMaskImpl {
    std::shared_ptr<TextureHolder> mask;
    std::vector<OverscanMask::Listener> listeners;
};

} // namespace impl

OverscanMask::OverscanMask()
    : m_impl(std::make_shared<impl::OverscanMaskImpl>()) {}

OverscanMask::~OverscanMask() = default;

void OverscanMask::set_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_impl->mask = mask;
}

const std::shared_ptr<TextureHolder>& OverscanMask::get_mask() const {
    return m_impl->mask;
}

void OverscanMask::add_listener(const Listener& listener) {
    m_impl->listeners.push_back(listener);
}

std::vector<OverscanMask::Listener>& OverscanMask::listeners() {
    return m_impl->listeners;
}

const std::shared_ptr<TextureHolder>&
OverscanMask::mask_or_placeholder(std::shared_ptr<TextureHolder>& mask, const void* command_queue,
                                  const std::shared_ptr<TextureHolder>& source, const char* owner) {
    // `mask` is the caller's own pointer: the placeholder is written back into it, so a second
    // call returns it without another allocation. The returned reference is valid as long as that
    // pointer is.
    if (!mask) {
        if (!source) {
            throw std::runtime_error(
                std::string("Unable to make the overscan mask placeholder of ") + owner +
                ": no source texture");
        }
        TextureDesc desc = source->get_desc();
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        desc.type = TextureDesc::Type::texture2D;
        desc.label = std::string(owner) + " mask placeholder";
        mask = TextureHolder::Make(command_queue, desc);
    }
    return mask;
}

} // namespace morvanta
