/*
 * Binds the exposure compensation and the developer settings of a state to the boost kernel as
 * arguments 2 to 7; the state can be exchanged between dispatches.
 */
#include "gpu/kernels/source_boost.h"

namespace morvanta {

SourceBoost::SourceBoost(const void* command_queue, const State& state,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_state(state) {}

SourceBoost::~SourceBoost() = default;

void SourceBoost::set_state(const State& state) {
    m_state = state;
}

// The compensation applies whatever the exposure record's own flag says.
void SourceBoost::setup(CommandEncoder& encoder) {
    const states::Developer& developer = m_state.input.developer;
    // The indexes must follow the kernel's parameter order. The encoder's debug check compares
    // kinds and sizes, so two swapped values of the same type would go unnoticed.
    encoder.set(m_state.input.camera.exposure.compensation, 2);
    encoder.set(developer.contrast.mapped(), 3);
    encoder.set(developer.midtone_point.mapped(), 4);
    encoder.set(developer.color_contrast.mapped(), 5);
    encoder.set(developer.color_boost.mapped(), 6);
    encoder.set(developer.enabled, 7);
}

std::size_t SourceBoost::texels_per_item() const {
    return 8;
}

} // namespace morvanta
