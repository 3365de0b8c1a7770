// Output blend ("Total impact"): the processed image faded against the unprocessed image by the
// output record's opacity; the alpha comes from the unprocessed image.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class StreamTransform;

class OutputBlendKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_output_blend";

    OutputBlendKernel(const void* command_queue, const states::Output& record,
                      const std::shared_ptr<TextureHolder>& unprocessed,
                      const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~OutputBlendKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const states::Output& record);
    void set_unprocessed(const std::shared_ptr<TextureHolder>& unprocessed);
    // With a transform, the source goes through it in the blend's own pass, as if the transform
    // had written it first; null blends the source as it is.
    void set_transform(std::shared_ptr<StreamTransform> transform);

    // Throws std::runtime_error without an unprocessed texture. An unprocessed texture that is
    // also the source or the destination is read through a copy: one image is never bound twice.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

protected:
    // Sixteen texels per work-item.
    std::size_t texels_per_item() const override;

private:
    states::Output m_record;
    std::shared_ptr<TextureHolder> m_unprocessed;
    // What argument 2 binds during one process().
    std::shared_ptr<TextureHolder> m_bound;
    std::shared_ptr<StreamTransform> m_transform;
    // The blend with the transform before it, made on first use.
    std::shared_ptr<Kernel> m_transformed;
};

} // namespace morvanta
