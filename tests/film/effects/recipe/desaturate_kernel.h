// A test effect: each pixel pulled towards its grey by the export record's resolution (1: left as
// it is). Tests cannot add to the device program, so it drives the print saturation's kernel.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta::test {

class DesaturateKernel : public Kernel {
public:
    DesaturateKernel(const void* command_queue, const states::Export& record,
                     const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);

    void set_state(const states::Export& record);
    void setup(CommandEncoder& encoder) override;

protected:
    std::size_t texels_per_item() const override;

private:
    float m_saturation = 1.0f;
};

} // namespace morvanta::test
