// Film normalize: the transfer curve swapped between Rec.709 and sRGB per component. It keeps no
// state; its direction is fixed at construction.
#pragma once

#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class FilmNormalizeKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_clut_normalize";

    // direction false: Rec.709-encoded to sRGB-encoded; true: the reverse.
    FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool direction,
                        bool wait_until_completed, const std::string& library_path);
    ~FilmNormalizeKernel() override;

    void setup(CommandEncoder& encoder) override;

protected:
    // Sixteen texels per work-item (NORMALIZE_TEXELS in the kernel's code).
    std::size_t texels_per_item() const override;

private:
    bool m_direction = false;
};

} // namespace morvanta
