// Converts an image between a colour space (transfer curves and an optional 3D transform LUT) and
// the linear working encoding, blended with the input by `impact`. Transform LUTs are loaded once
// per queue and kept in a process-wide cache for the life of the process.
#pragma once

#include "core/states/color_space.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/transform_direction.h"

#include <cstddef>
#include <memory>
#include <string>

namespace morvanta {

class StreamTransform : public Kernel {
public:
    // Source and destination may be null and set later. The LUT data the space points at must
    // stay alive and unchanged while the process runs: the cache knows it by its address.
    StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    const states::ColorSpace& space, MVNT_TransformDirection direction,
                    float impact, bool wait_until_completed, const std::string& library_path);
    ~StreamTransform() override;

    // Finds or loads the transform LUT, then runs the kernel once. A LUT that cannot be loaded
    // throws std::runtime_error (and is tried again next time).
    void process() override;
    void setup(CommandEncoder& encoder) override;
    // What process() does before its dispatch, for a kernel that runs the transform inside its
    // own pass: finds or loads the LUT (throwing as process() does).
    void prepare();
    // Binds the transform's arguments (the LUT and what follows it in the transform's kernel) from
    // argument `first` on; prepare() comes first.
    void bind(CommandEncoder& encoder, int first) const;
    std::size_t texels_per_item() const override;
    using Kernel::process;

    const states::ColorSpace& get_space() const;
    MVNT_TransformDirection get_direction() const;
    float get_impact() const;

private:
    states::ColorSpace m_space;
    MVNT_TransformDirection m_direction = MVNT_Forward;
    float m_impact = 1.0f;
    // Set by process() for the dispatch it runs.
    std::shared_ptr<TextureHolder> m_lut;
    bool m_lut_enabled = false;
};

} // namespace morvanta
