#include "film/effects/source_boost/source_boost.h"

#include <cmath>

namespace morvanta {

namespace {

// 2 / (1 + e^(-sg)) - 1 of the curve of steepness |sg|: its value at 1 before normalising.
float sigmoid_span(float sg) {
    return static_cast<float>(2.0 / (1.0 + std::exp(-std::fabs(static_cast<double>(sg)))) - 1.0);
}

} // namespace

SourceBoostInputs source_boost_inputs(const State& state) {
    return {state.input.developer, state.input.camera.exposure};
}

SourceBoost::SourceBoost(const void* command_queue, const SourceBoostInputs& inputs,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_inputs(inputs) {}

SourceBoost::~SourceBoost() = default;

void SourceBoost::set_state(const SourceBoostInputs& inputs) {
    m_inputs = inputs;
}

// The compensation applies whatever the exposure record's own flag says.
void SourceBoost::setup(CommandEncoder& encoder) {
    const states::Developer& developer = m_inputs.developer;
    encoder.set(m_inputs.exposure.compensation, 2);
    encoder.set(developer.contrast.mapped(), 3);
    encoder.set(developer.midtone_point.mapped(), 4);
    encoder.set(developer.color_contrast.mapped(), 5);
    encoder.set(developer.color_boost.mapped(), 6);
    encoder.set(developer.enabled, 7);
    // The curves' spans depend on the sliders only: made here once instead of per work-item.
    encoder.set(sigmoid_span(5.0f * developer.contrast.mapped()), 8);
    encoder.set(sigmoid_span(5.0f * developer.color_boost.mapped() + 0.00001f), 9);
}

std::size_t SourceBoost::texels_per_item() const {
    return 8;
}

} // namespace morvanta
