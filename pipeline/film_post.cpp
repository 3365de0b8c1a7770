#include "pipeline/film_post.h"

#include "gpu/kernels/output_blend_kernel.h"

namespace morvanta::processor {

using Texture = std::shared_ptr<TextureHolder>;

Post::Post(const void* command_queue, const State& state, const Texture& source,
           const Texture& original, const Texture& destination, bool wait_until_completed,
           const std::string& library_path)
    : FilmChain(command_queue, source, destination, wait_until_completed, library_path) {
    set_name("Post Filter");
    const Texture none;
    const void* queue = command_queue;
    const bool wait = wait_until_completed;
    const std::string& library = library_path;
    if (state.output.include) {
        m_outputBlend =
            std::make_shared<OutputBlendKernel>(queue, state, original, none, none, wait, library);
        append("OutputBlendKernel", m_outputBlend, true);
    }
    // TODO(not yet built): GateWeaveKernel when gate_weave.include.
    const auto& output = state.output;
    if (output.false_colors.include || output.clipping_colors.include) {
        if (state.input.camera.include || state.input.include) {
            m_decode = std::make_shared<StreamTransform>(queue, none, none, state.input.space,
                                                         MVNT_Inverse, 1.0f, wait, library);
            append("decode transform", m_decode, true);
            m_encode = std::make_shared<StreamTransform>(queue, none, none, state.input.space,
                                                         MVNT_Forward, 1.0f, wait, library);
        }
        // TODO(not yet built): FalseColorsKernel (default options) when false_colors.include,
        // ClippingColorsKernel ({0, 1}) when clipping_colors.include, each with Post's source.
        if (m_encode) {
            append("encode transform", m_encode, true);
        }
    }
}

Post::~Post() = default;

void Post::update(const State& state) {
    if (m_outputBlend) {
        m_outputBlend->set_state(state);
    }
    // TODO(not yet built): gate weave by gate_weave.enabled; the false colours with
    // scale_enabled and the clipping colours with {low, high}, each by its enabled flag.
    const bool overlay = false;
    enable(m_decode, overlay);
    enable(m_encode, overlay);
}

void Post::set_original(const Texture& original) {
    if (m_outputBlend) {
        m_outputBlend->set_unprocessed(original);
    }
}

} // namespace morvanta::processor
