/*
 * Describes the camera profile to the film chain as the stage at position 30, ahead of the CA
 * reduction at 40. It is on only when the input space is a camera space and the camera record is
 * enabled.
 */
#include "film/effects/camera_profile/camera_profile_row.h"

#include "film/effects/camera_profile/camera_profile_kernel.h"

namespace morvanta::effects {

CameraProfileInputs inputs(For<CameraProfileKernel>, const State& s) {
    return camera_profile_inputs(s);
}

Effect camera_profile_row() {
    return {.id = "camera_profile",
            .name = "CameraProfileKernel",
            .position = 30,
            .record = Record::input,
            .depends = Record::input | Outside::ProfilePackages,
            .built = [](const State& s) { return s.input.include && s.input.camera.include; },
            .make = make<CameraProfileKernel>,
            .initially_on = always,
            .update =
                [](Kernel& k, const State& s) {
                    // With any other input space the push is skipped, which also spares the
                    // profile cache lookup in set_state; the kernel keeps its earlier inputs until
                    // the stage is on again.
                    const bool camera = s.input.space.type == MVNT_Camera && s.input.camera.enabled;
                    if (camera) {
                        push<CameraProfileKernel>(k, s);
                    }
                    return camera;
                }};
}

} // namespace morvanta::effects
