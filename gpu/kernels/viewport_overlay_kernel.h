// Places a smaller picture at a texel offset inside a larger texture; around it the output is
// opaque red ("kernel_morvanta_viewport_overlay", gpu/framework/shaders/shared/Overscan.cl).
#pragma once

#include "gpu/framework/kernel.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class ViewportOverlayKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_viewport_overlay";

    // `offset`: texels from the destination's top-left to the overlay's.
    ViewportOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay,
                          std::array<float, 2> offset, bool wait_until_completed,
                          const std::string& library_path);
    ~ViewportOverlayKernel() override;

    // A source that is also the destination is read while a temporary is written.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

protected:
    std::size_t texels_per_item() const override;

private:
    std::shared_ptr<TextureHolder> m_overlay;
    std::array<float, 2> m_offset;
};

} // namespace morvanta
