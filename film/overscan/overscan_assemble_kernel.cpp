#include "film/overscan/overscan_assemble_kernel.h"

#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta {

OverscanAssembleKernel::OverscanAssembleKernel(
    const void* command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination,
    const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right,
    const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom,
    const std::shared_ptr<TextureHolder>& perforation_left,
    const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params,
    bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_pieces{gate_left, gate_right, gate_top, gate_bottom, perforation_left, perforation_right}
    , m_params(params) {}

OverscanAssembleKernel::~OverscanAssembleKernel() = default;

void OverscanAssembleKernel::process() {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::invalid_argument("The gate layer needs a destination");
    }
    for (const auto& piece : m_pieces) {
        if (!piece) {
            throw std::invalid_argument("The gate layer needs every gate piece and strip");
        }
    }
    m_buffer = MemoryHolder::Make(get_command_queue(), &m_params, sizeof m_params, 1);
    if (!m_damage_mask) {
        m_damage_mask = TexturePool::shared().acquire(get_command_queue(), destination->get_desc());
    }
    std::shared_ptr<TextureHolder> source = get_source();
    if (!source || source == destination) {
        if (!m_unused_source) {
            TextureDesc desc = destination->get_desc();
            desc.width = desc.height = 1;
            m_unused_source = TextureHolder::Make(get_command_queue(), desc);
        }
        source = m_unused_source;
    }
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        for (int i = 0; i < 6; ++i) {
            encoder.set(m_pieces[i], 2 + i);
        }
        encoder.set(m_damage_mask, 8);
        encoder.set(m_buffer, 9);
        // Eight texels of a row per work-item.
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(destination);
        size.width = (size.width + 7) / 8;
        return size;
    });
}

} // namespace morvanta
