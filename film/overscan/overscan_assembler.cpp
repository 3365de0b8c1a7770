/*
 * Turns a bundle and an overscan state into a finished gate layer. The shared gates cache supplies
 * the border pieces and then the strips sized to them, make_params works out where and how
 * strongly the strips show, and OverscanAssembleKernel composites everything into a pooled frame.
 * A missing input or piece ends the work with null before any frame is acquired.
 */
#include "film/overscan/overscan_assembler.h"

#include "film/overscan/gates_cache.h"
#include "film/overscan/overscan_assemble_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <utility>

namespace morvanta {

OverscanAssembler::OverscanAssembler(std::shared_ptr<TextureHolder> target,
                                     std::shared_ptr<OverscanBundleDefinition> bundle,
                                     const states::Overscan& overscan)
    : m_target(std::move(target))
    , m_bundle(std::move(bundle))
    , m_overscan(overscan) {}

overscan_params_t OverscanAssembler::make_params(const OverscanBundleDefinition& bundle,
                                                 const states::Overscan& overscan,
                                                 std::size_t gate_width,
                                                 std::size_t right_strip_width) {
    overscan_params_t params;
    // The left edge of the right strip as a fraction of the gate's width: a 100-texel strip on a
    // 2000-texel gate starts at 0.95. A zero width gives 0 instead of a division by zero.
    params.perforation.r_offset[0] =
        gate_width == 0
            ? 0.0f
            : 1.0f - static_cast<float>(right_strip_width) / static_cast<float>(gate_width);
    bool left = bundle.perforation_negative.left_side;
    bool right = bundle.perforation_negative.right_side;
    if (overscan.flip) {
        // Mirrored sides; a family with neither side shows both.
        const bool both = left == right;
        // Kept because the next line overwrites left. With only the left side set, a flip gives
        // left false and right true.
        const bool was_left = left;
        left = both || right;
        right = both || was_left;
    }
    // Mode 2 hides both strips through their opacity alone; assemble() still needs their textures.
    const float shown = overscan.perforation_mode == 2 ? 0.0f : 1.0f;
    params.perforation.left_opacity = left ? shown : 0.0f;
    params.perforation.right_opacity = right ? shown : 0.0f;
    params.perforation.exposure = overscan.exposure + bundle.perforation_exposure;
    return params;
}

std::shared_ptr<GateLayer> OverscanAssembler::assemble(OverscanAssembleKernel::Output output) {
    if (!m_target || !m_bundle) {
        return nullptr;
    }
    const auto& cache = impl::gates_cache_instance();
    // The cache instance is shared, so the bundle and state are set on it before each lookup.
    cache->set_bundle(m_bundle);
    cache->set_state(m_overscan);
    const void* queue = m_target->get_command_queue();
    const auto gate = cache->get_gate(queue, m_target->get_desc(), false);
    if (!gate || !gate->left || !gate->right || !gate->top || !gate->bottom) {
        return nullptr;
    }
    const auto [left, right] =
        cache->get_perforations(queue, gate->left->get_desc(), gate->right->get_desc(), true);
    if (!left || !left->texture || !right || !right->texture) {
        return nullptr;
    }
    const overscan_params_t params =
        make_params(*m_bundle, m_overscan, gate->desc.width, right->texture->get_width());
    // Written whole by the kernel, like its damage mask.
    const auto frame = TexturePool::shared().acquire(queue, gate->desc);
    OverscanAssembleKernel kernel(queue, nullptr, frame, gate->left, gate->right, gate->top,
                                  gate->bottom, left->texture, right->texture, params, false,
                                  std::string(), output);
    // Has to run before damage_mask() is read below, because the mask is acquired inside it. The
    // kernel was built not to wait for completion.
    kernel.process();
    // The pieces keep the kernel's slot order, so OverscanLayerMaskKernel can bind them as they
    // are.
    return std::make_shared<GateLayer>(
        GateLayer{frame,
                  kernel.damage_mask(),
                  {gate->left, gate->right, gate->top, gate->bottom, left->texture, right->texture},
                  params});
}

} // namespace morvanta
