/*
 * Builds and updates the last stages of a render, in the order output blend, gate weave, decode,
 * false colours, clipping colours, encode. The include flags fix at construction which of them
 * exist, and update can then only switch those on or off and feed them values. Members left null
 * stand for stages that were not built, and the methods test for that.
 */
#include "pipeline/film_post.h"

#include "gpu/kernels/clipping_colors_kernel.h"
#include "gpu/kernels/false_colors_kernel.h"
#include "gpu/kernels/gate_weave_kernel.h"
#include "gpu/kernels/output_blend_kernel.h"

namespace morvanta::processor {

using Texture = std::shared_ptr<TextureHolder>;

Post::Post(const void* command_queue, const State& state, const Texture& source,
           const Texture& original, const Texture& destination, bool wait_until_completed,
           const std::string& library_path)
    : FilmChain(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Post Filter");
    // An empty texture for the slots that the filter binds when it runs the chain.
    const Texture none;
    const void* queue = command_queue;
    const bool wait = wait_until_completed;
    const std::string& library = library_path;
    if (state.output.include) {
        m_outputBlend = std::make_shared<OutputBlendKernel>(queue, state.output, original, none,
                                                            none, wait, library);
        // The blend is appended switched on and update never switches it; it only receives new
        // output settings there.
        append("OutputBlendKernel", m_outputBlend, true);
    }
    if (state.gate_weave.include) {
        m_gateWeave =
            std::make_shared<GateWeaveKernel>(queue, state.gate_weave, none, none, wait, library);
        append("GateWeaveKernel", m_gateWeave, true);
    }
    const auto& output = state.output;
    // The transforms serve the overlays alone, so without an overlay neither is made.
    if (output.false_colors.include || output.clipping_colors.include) {
        // Both transforms are made under one condition, so the picture is never decoded without
        // being encoded again. Without an input stage the overlays work on the picture as it is.
        if (state.input.camera.include || state.input.include) {
            m_decode = std::make_shared<StreamTransform>(queue, none, none, state.input.space,
                                                         MVNT_Inverse, 1.0f, wait, library);
            append("decode transform", m_decode, true);
            // The encode is made next to its partner but not appended yet: the order of append
            // calls is the order of the chain, and the overlays have to come between the two.
            m_encode = std::make_shared<StreamTransform>(queue, none, none, state.input.space,
                                                         MVNT_Forward, 1.0f, wait, library);
        }
        if (output.false_colors.include) {
            m_falseColors = std::make_shared<FalseColorsKernel>(queue, FalseColorsKernel::Options{},
                                                                source, none, wait, library);
            append("FalseColorsKernel", m_falseColors, true);
        }
        if (output.clipping_colors.include) {
            m_clippingColors = std::make_shared<ClippingColorsKernel>(
                queue, ClippingColorsKernel::Options{0.0f, 1.0f}, source, none, wait, library);
            append("ClippingColorsKernel", m_clippingColors, true);
        }
        if (m_encode) {
            append("encode transform", m_encode, true);
        }
    }
}

Post::~Post() = default;

void Post::update(const State& state) {
    if (m_outputBlend) {
        m_outputBlend->set_state(state.output);
    }
    if (m_gateWeave) {
        // Only the switch is refreshed; the weave's parameters are those given to its constructor.
        enable(m_gateWeave, state.gate_weave.enabled);
    }
    const auto& output = state.output;
    // Set when at least one overlay is on. With false colours off and clipping colours on it is
    // true and the transform pair runs; with both off the pair is switched off too, which spares
    // two passes and a needless round trip through the colour space.
    bool overlay = false;
    if (m_falseColors) {
        m_falseColors->set_option({.scale_enabled = output.false_colors.scale_enabled});
        enable(m_falseColors, output.false_colors.enabled);
        overlay = overlay || output.false_colors.enabled;
    }
    if (m_clippingColors) {
        m_clippingColors->set_options(
            {.low = output.clipping_colors.low, .high = output.clipping_colors.high});
        enable(m_clippingColors, output.clipping_colors.enabled);
        overlay = overlay || output.clipping_colors.enabled;
    }
    // Both pointers are null when the constructor made no pair, and enable ignores null. They must
    // get the same value, or the picture would leave the chain in the wrong encoding.
    enable(m_decode, overlay);
    enable(m_encode, overlay);
}

void Post::set_original(const Texture& original) {
    if (m_outputBlend) {
        m_outputBlend->set_unprocessed(original);
    }
}

void Post::set_transform(const std::shared_ptr<StreamTransform>& transform) {
    if (m_outputBlend) {
        m_outputBlend->set_transform(transform);
    }
}

} // namespace morvanta::processor
