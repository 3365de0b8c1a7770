// White balance: a von Kries correction in LMS by the input's temperature and tint sliders.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class WBKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_white_balance";

    WBKernel(const void* command_queue, const states::WhiteBalance& record,
             const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
             const std::string& library_path);
    ~WBKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const states::WhiteBalance& record);
    void setup(CommandEncoder& encoder) override;

protected:
    // Eight texels per work-item (MVNT_RUN in the device library).
    std::size_t texels_per_item() const override;

private:
    states::WhiteBalance m_record;
};

} // namespace morvanta
