/*
 * Moves a picture by the gate weave record in two passes: a plain copy of the source, then the
 * weave kernel reading that copy and writing the destination. The copy has to be processed first,
 * and both passes use the same command queue.
 */
#include "gpu/kernels/gate_weave_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/opencl/texture_holder.h"

namespace morvanta {

GateWeaveKernel::GateWeaveKernel(const void* command_queue, const states::GateWeave& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    // The weave kernel reads this copy and not the source, so it never reads the texture it
    // writes, even when source and destination are the same.
    const std::shared_ptr<TextureHolder> copy =
        TextureHolder::Make(get_command_queue(), destination->get_desc());
    PassKernel pass(get_command_queue(), source, copy, get_wait_completed(), std::string());
    pass.process();
    const auto& weave = m_record;
    execute([&](CommandEncoder& encoder) {
        encoder.set(copy, 0);
        encoder.set(destination, 1);
        encoder.set(weave.scale, 2);
        encoder.set(weave.translate_x, 3);
        encoder.set(weave.translate_y, 4);
        encoder.set(weave.angle, 5);
        // The copy has the destination's descriptor, so its size stands for the destination's.
        return CommandEncoder::Size::from_texture(copy);
    });
}

} // namespace morvanta
