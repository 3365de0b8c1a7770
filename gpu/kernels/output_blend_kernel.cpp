/*
 * Blends the processed source with the unprocessed image, either directly or with a stream
 * transform applied in the same pass. process() first settles which texture stands for the
 * unprocessed image and keeps it in m_bound, which setup() then binds. The direct path runs this
 * kernel; the other runs a second kernel whose callback reuses setup(), so both get the same
 * arguments 2 and 3.
 */
#include "gpu/kernels/output_blend_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <stdexcept>

namespace morvanta {

namespace {

constexpr const char* kTransformedName = "kernel_morvanta_output_blend_transformed";
constexpr std::size_t kTexelsPerItem = 16;

// The transformed blend's kernel: its arguments come from the blend's callback.
class TransformedBlend : public Kernel {
public:
    TransformedBlend(const void* queue, bool wait, const std::string& library)
        : Kernel(queue, kTransformedName, nullptr, nullptr, wait, library) {}

protected:
    // Has to match OutputBlendKernel::texels_per_item(), as both return the same constant.
    std::size_t texels_per_item() const override { return kTexelsPerItem; }
};

} // namespace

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

void OutputBlendKernel::set_transform(std::shared_ptr<StreamTransform> transform) {
    m_transform = std::move(transform);
}

void OutputBlendKernel::process() {
    if (!m_unprocessed) {
        throw std::runtime_error("Kernel " + get_name() + " has no unprocessed texture");
    }
    m_bound = m_unprocessed;
    // Only a shared texture costs a copy; a separate one is bound as it is. The copy must be made
    // before the blend runs, because the blend may overwrite the original.
    if (m_unprocessed == get_source() || m_unprocessed == get_destination()) {
        TextureDesc desc = m_unprocessed->get_desc();
        // The copy is four-channel float whatever the original's format; its size stays that of
        // the original.
        desc.channels = 4;
        desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        desc.mem_flags = 1;
        m_bound = TexturePool::shared().acquire(get_command_queue(), desc);
        PassKernel(get_command_queue(), m_unprocessed, m_bound, get_wait_completed(), "").process();
    }
    if (!m_transform) {
        Kernel::process();
        m_bound.reset();
        return;
    }
    // The transform is prepared before the dispatch, since the callback below binds it while
    // arguments are being set.
    m_transform->prepare();
    // The second kernel is kept for later calls, so its queue, wait flag and library path are
    // those of the first transformed blend.
    if (!m_transformed) {
        m_transformed = std::make_shared<TransformedBlend>(
            get_command_queue(), get_wait_completed(), get_library_path());
    }
    m_transformed->argument_callback = [this](CommandEncoder& encoder) {
        setup(encoder);
        // The transform's arguments start at 4, after the two textures, the unprocessed image and
        // the opacity at 0 to 3.
        m_transform->bind(encoder, 4);
        return CommandEncoder::Size{};
    };
    m_transformed->process(get_source(), get_destination());
    // The kernel outlives this call, so the callback holding this object's pointer and the
    // references to the caller's textures are cleared.
    m_transformed->argument_callback = nullptr;
    m_transformed->set_source(nullptr);
    m_transformed->set_destination(nullptr);
    m_bound.reset();
}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
    // Outside process() m_bound is null, and the unprocessed texture itself is bound.
    encoder.set(m_bound ? m_bound : m_unprocessed, 2);
    encoder.set(m_record.opacity.mapped(), 3);
}

std::size_t OutputBlendKernel::texels_per_item() const {
    return kTexelsPerItem;
}

} // namespace morvanta
