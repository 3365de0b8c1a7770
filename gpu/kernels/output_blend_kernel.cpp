#include "gpu/kernels/output_blend_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta {

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const states::Output& record,
                                     const std::shared_ptr<TextureHolder>& unprocessed,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record)
    , m_unprocessed(unprocessed) {}

OutputBlendKernel::~OutputBlendKernel() = default;

void OutputBlendKernel::set_state(const states::Output& record) {
    m_record = record;
}

void OutputBlendKernel::set_unprocessed(const std::shared_ptr<TextureHolder>& unprocessed) {
    m_unprocessed = unprocessed;
}

void OutputBlendKernel::process() {
    if (!m_unprocessed) {
        throw std::runtime_error("Kernel " + get_name() + " has no unprocessed texture");
    }
    m_bound = m_unprocessed;
    if (m_unprocessed == get_source() || m_unprocessed == get_destination()) {
        TextureDesc desc = m_unprocessed->get_desc();
        desc.channels = 4;
        desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        desc.mem_flags = 1;
        m_bound = TexturePool::shared().acquire(get_command_queue(), desc);
        PassKernel(get_command_queue(), m_unprocessed, m_bound, get_wait_completed(), "").process();
    }
    Kernel::process();
    m_bound.reset();
}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_bound ? m_bound : m_unprocessed, 2);
    encoder.set(m_record.opacity.mapped(), 3);
}

std::size_t OutputBlendKernel::texels_per_item() const {
    return 16;
}

} // namespace morvanta
