/*
 * Dispatches the OpenCL kernels that composite six gate textures into a frame, with or without a
 * mask beside it, or that draw the mask alone at a given place in a frame. Both classes bind an
 * unread texture in slot 0, the destination in slot 1, the six pieces from slot 2 on, and then the
 * parameter record. Each process() checks its textures first and throws std::invalid_argument
 * before anything is dispatched.
 */
#include "film/overscan/overscan_assemble_kernel.h"

#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace morvanta {

// The output picks the kernel program here and the argument layout in process(), so the two
// choices must agree. The order of m_pieces is part of that layout: piece i is bound to slot 2 +
// i, from the left gate piece in slot 2 to the right perforation strip in slot 7.
OverscanAssembleKernel::OverscanAssembleKernel(
    const void* command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination,
    const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right,
    const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom,
    const std::shared_ptr<TextureHolder>& perforation_left,
    const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params,
    bool wait_until_completed, const std::string& library_path, Output output)
    : Kernel(command_queue,
             output == Output::frame ? "kernel_morvanta_overscan_frame" : kKernelName, source,
             destination, wait_until_completed, library_path)
    , m_output(output)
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
    const bool mask = m_output == Output::frame_and_mask;
    // Acquired once and reused by later runs of this object. In frame-only output it stays null,
    // and so does what damage_mask() returns.
    if (mask && !m_damage_mask) {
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
        if (mask) {
            encoder.set(m_damage_mask, 8);
        }
        // The frame-only kernel takes no mask argument, so the record moves down from slot 9 to
        // slot 8.
        encoder.set(m_buffer, mask ? 9 : 8);
        // Sixteen texels of a row per work-item.
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(destination);
        // Rounded up so that a partial group at the end of a row still gets a work-item: 1920
        // texels give 120 items, 1921 give 121.
        size.width = (size.width + 15) / 16;
        return size;
    });
}

// The base class gets a null source; process() binds its own one-texel texture in that slot.
OverscanLayerMaskKernel::OverscanLayerMaskKernel(const void* command_queue,
                                                 const std::shared_ptr<TextureHolder>& destination,
                                                 Pieces pieces, const overscan_params_t& params,
                                                 const Geometry& geometry,
                                                 bool wait_until_completed,
                                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_overscan_mask", nullptr, destination,
             wait_until_completed, library_path)
    , m_pieces(std::move(pieces))
    , m_params(params)
    , m_geometry(geometry) {}

OverscanLayerMaskKernel::~OverscanLayerMaskKernel() = default;

void OverscanLayerMaskKernel::process() {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!destination) {
        throw std::invalid_argument("The gate's mask needs a destination");
    }
    for (const auto& piece : m_pieces) {
        if (!piece) {
            throw std::invalid_argument("The gate's mask needs every gate piece and strip");
        }
    }
    const auto buffer = MemoryHolder::Make(get_command_queue(), &m_params, sizeof m_params, 1);
    TextureDesc unused_desc = destination->get_desc();
    unused_desc.width = unused_desc.height = 1;
    const auto unused = TextureHolder::Make(get_command_queue(), unused_desc);
    // Narrows two sizes to a pair of 32-bit integers, x before y, the form in which the geometry
    // arguments are passed.
    const auto pair = [](std::size_t a, std::size_t b) {
        return std::array<std::int32_t, 2>{static_cast<std::int32_t>(a),
                                           static_cast<std::int32_t>(b)};
    };
    // The sizes are unsigned, so subtracting them before the conversion would wrap when the laid
    // part is larger than the frame. As floats, a 1920 frame with a 1901 part gives 9.5, and a
    // part larger than the frame gives a negative offset.
    const Geometry& g = m_geometry;
    // Centred as OverscanOverlayKernel centres an overlay, sizes as floats first.
    const std::array<float, 2> offset{
        (static_cast<float>(g.frame_width) - static_cast<float>(g.width)) * 0.5f,
        (static_cast<float>(g.frame_height) - static_cast<float>(g.height)) * 0.5f};
    execute([&](CommandEncoder& encoder) {
        encoder.set(unused, 0);
        encoder.set(destination, 1);
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            encoder.set(m_pieces[i], static_cast<int>(2 + i));
        }
        // Fixed at slot 8, since the mask is this kernel's destination and takes no slot of its
        // own; the geometry follows in slots 9 to 13.
        encoder.set(buffer, 8);
        encoder.set(pair(g.layer_width, g.layer_height), 9);
        encoder.set(pair(g.left, g.top), 10);
        encoder.set(pair(g.width, g.height), 11);
        encoder.set(offset, 12);
        encoder.set(pair(g.origin_x, g.origin_y), 13);
        // Sixteen texels of a row per work-item.
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(destination);
        size.width = (size.width + 15) / 16;
        return size;
    });
}

} // namespace morvanta
