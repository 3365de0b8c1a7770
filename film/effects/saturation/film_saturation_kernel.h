// Print saturation: each pixel blended with its grey by the print record's saturation; alpha
// becomes 1.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class FilmSaturationKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_film_saturation";

    FilmSaturationKernel(const void* command_queue, const states::Print& record,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path);
    ~FilmSaturationKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const states::Print& record);
    void setup(CommandEncoder& encoder) override;

protected:
    // Eight texels per work-item (MVNT_RUN in the device library).
    std::size_t texels_per_item() const override;

private:
    states::Print m_record;
};

} // namespace morvanta
