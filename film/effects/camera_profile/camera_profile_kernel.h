// Camera profile: the camera profile's 3D LUT over a source in a camera colour space. Without a
// loaded LUT the source is copied. The LUT is looked up in set_state, never in process.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/camera_profile.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

// What the camera profile reads of the state: the input record's camera reference and space.
struct CameraProfileInputs {
    states::ProfileRef profile;
    states::ColorSpace space;
};
CameraProfileInputs camera_profile_inputs(const State& state);

class CameraProfileKernel : public Kernel {
public:
    static constexpr const char* kKernelName = "kernel_morvanta_camera_profile";

    CameraProfileKernel(const void* command_queue, const CameraProfileInputs& inputs,
                        const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        bool wait_until_completed, const std::string& library_path);
    ~CameraProfileKernel() override;

    // Keeps a copy and takes the profile of its camera reference and input space from the
    // camera profile cache; dispatches nothing.
    void set_state(const CameraProfileInputs& inputs);
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;
    std::size_t texels_per_item() const override;

    // Null while no profile could be loaded.
    const std::shared_ptr<CameraProfile>& get_profile() const;

private:
    bool has_lut() const;

    CameraProfileInputs m_inputs;
    std::shared_ptr<CameraProfile> m_profile;
};

} // namespace morvanta
