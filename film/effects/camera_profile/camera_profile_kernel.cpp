/*
 * Applies a camera profile's LUT when one is loaded and otherwise passes the picture through
 * unchanged. set_state fetches the profile from the cache, and process then picks between the LUT
 * kernel and a plain copy on each run. Both process and setup ask has_lut, so they agree on
 * whether there is a texture to bind.
 */
#include "film/effects/camera_profile/camera_profile_kernel.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/shader_types.h"
#include "gpu/kernels/profile_key.h"
#include "gpu/kernels/profile_package_path.h"

namespace morvanta {

CameraProfileInputs camera_profile_inputs(const State& state) {
    return {state.input.camera.profile, state.input.space};
}

CameraProfileKernel::CameraProfileKernel(const void* command_queue,
                                         const CameraProfileInputs& inputs,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path) {
    // Fetches the profile during construction, so process can run without a separate set_state
    // call.
    set_state(inputs);
}

CameraProfileKernel::~CameraProfileKernel() = default;

void CameraProfileKernel::set_state(const CameraProfileInputs& inputs) {
    m_inputs = inputs;
    // Refers to the stored copy, not to the argument, which is why m_inputs is assigned first.
    const states::ProfileRef& reference = m_inputs.profile;
    m_profile = CameraProfile::from_cache(
        camera_profile_cache(), get_command_queue(), profile_package_path(reference),
        reference.get_cache_dir_path(), profile_key(), m_inputs.space, MVNT_None);
}

void CameraProfileKernel::process() {
    if (has_lut()) {
        Kernel::process();
        return;
    }
    // The destination still has to be filled without a LUT, as the next stage reads it; a
    // temporary PassKernel does this with the same queue, textures and wait setting.
    PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), "")
        .process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
    if (has_lut()) {
        encoder.set(m_profile->get_clut()->get_texture(), 2);
    }
}

std::size_t CameraProfileKernel::texels_per_item() const {
    return 16;
}

const std::shared_ptr<CameraProfile>& CameraProfileKernel::get_profile() const {
    return m_profile;
}

// Tests the profile, its LUT and the texture in that order, so no null pointer is followed when
// one of them is absent.
bool CameraProfileKernel::has_lut() const {
    return m_profile && m_profile->get_clut() && m_profile->get_clut()->get_texture();
}

} // namespace morvanta
