// Film expand: the tonal range stretched between the expand record's black and white points and
// blended over the input in full or in luminance.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

class FilmExpandKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_film_expand";

    FilmExpandKernel(const void* command_queue, const states::Expand& record,
                     const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
    ~FilmExpandKernel() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const states::Expand& record);
    void setup(CommandEncoder& encoder) override;

protected:
    // Eight texels per work-item (MVNT_RUN in the device library).
    std::size_t texels_per_item() const override;

private:
    states::Expand m_record;
};

} // namespace morvanta
