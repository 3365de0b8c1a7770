/*
 * Runs a kernel over a source and a destination texture, either of which may be absent. The
 * textures and the viewport live in a shared state object behind the getters and setters.
 * process() fetches the textures, binds them, lets setup() add the kernel's own arguments and then
 * works out the grid, so both textures must be set before it is called.
 */
#include "gpu/framework/kernel.h"

#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <stdexcept>

namespace morvanta {

namespace impl {

// Shared through a pointer: a copy of a Kernel would refer to the same textures and viewport as
// its original.
struct Kernel {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    std::shared_ptr<ViewPortHolder> viewport;
};

} // namespace impl

Kernel::Kernel(const void* command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path)
    , m_kernel(std::make_shared<impl::Kernel>(impl::Kernel{source, destination, nullptr})) {}

Kernel::~Kernel() = default;

// The textures stay set afterwards, so a later process() without arguments uses them again.
void Kernel::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void Kernel::process() {
    // Read once through the virtual getters, so an override decides what is bound, and the local
    // pointers keep both textures alive during the call.
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // One image bound as two arguments is undefined in OpenCL: callers use a temporary.
    if (source && source == destination) {
        throw std::runtime_error("Kernel " + get_name() +
                                 " cannot read and write the same texture");
    }
    execute([&](CommandEncoder& encoder) {
        if (source) {
            encoder.set(source, 0);
        }
        if (destination) {
            encoder.set(destination, source ? 1 : 0);
        }
        setup(encoder);
        // Without a texture there is no extent to take, so the subclass must supply one; it is
        // used as returned, without the division by texels_per_item().
        if (!destination && !source) {
            return get_encoder_size();
        }
        CommandEncoder::Size size =
            CommandEncoder::Size::from_texture(destination ? destination : source);
        // At least 1, so an override that returns 0 cannot cause a division by zero.
        const std::size_t across = std::max<std::size_t>(texels_per_item(), 1);
        // Rounds up so the last texels of a row are covered: a width of 1000 at 16 texels per item
        // gives 1015 / 16 = 63 items, where plain division would give 62 and leave 8 texels out.
        size.width = (size.width + across - 1) / across;
        return size;
    });
}

std::size_t Kernel::texels_per_item() const {
    return 1;
}

void Kernel::setup(CommandEncoder& encoder) {
    // An override of setup() that does not call this one also drops the callback.
    if (argument_callback) {
        argument_callback(encoder);
    }
}

std::shared_ptr<TextureHolder> Kernel::get_source() const {
    return m_kernel->source;
}

std::shared_ptr<TextureHolder> Kernel::get_destination() const {
    return m_kernel->destination;
}

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    m_kernel->source = source;
}

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    m_kernel->destination = destination;
}

std::shared_ptr<ViewPortHolder> Kernel::get_viewport() const {
    return m_kernel->viewport;
}

CommandEncoder::Size Kernel::get_encoder_size() {
    throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

void Kernel::set_viewport(const std::shared_ptr<ViewPortHolder>& viewport) {
    m_kernel->viewport = viewport;
}

} // namespace morvanta
