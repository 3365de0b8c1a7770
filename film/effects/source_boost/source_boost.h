// Source boost: the developer's contrast, colour contrast and colour boost, then the camera
// exposure compensation, before the film stage.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

// What the boost reads of the state: two parts of the input record.
struct SourceBoostInputs {
    states::Developer developer;
    states::Camera::Exposure exposure;
};
SourceBoostInputs source_boost_inputs(const State& state);

class SourceBoost : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_source_boost";

    SourceBoost(const void* command_queue, const SourceBoostInputs& inputs,
                const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
    ~SourceBoost() override;

    // Keeps a copy for the next dispatch; runs nothing.
    void set_state(const SourceBoostInputs& inputs);
    void setup(CommandEncoder& encoder) override;

protected:
    // Eight texels per work-item (MVNT_RUN in the device library).
    std::size_t texels_per_item() const override;

private:
    SourceBoostInputs m_inputs;
};

} // namespace morvanta
