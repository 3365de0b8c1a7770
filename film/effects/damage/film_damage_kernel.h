// Film damage: dust, hairs and scratches of the film damage record, each enabled kind drawn by a
// PatchKernel over the result of the one before, in the record's order. Limited to the picture
// by the gate's perforation mask when the chain hands one over.
#pragma once

#include "core/states/state.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/kernels/overscan_mask.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvanta {

class FilmDamageKernel : public PassKernel, public OverscanMask {
public:
    FilmDamageKernel(const void* command_queue, const states::FilmDamage& record,
                     const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
    ~FilmDamageKernel() override;

    // Keeps a copy for the next run; runs nothing.
    void set_state(const states::FilmDamage& record);
    // Called by the gate's listener; an empty pointer means no mask.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);

    // Disabled, without kinds or with nothing drawn: the destination is a copy of the source.
    void process() override;
    using Kernel::process;

    // Per kind drawn by the last process(), its id and the passes it ran.
    const std::vector<std::pair<std::string, std::vector<std::string>>>& dispatch_log() const {
        return m_log;
    }

    // Multiplies every patch; a 1 x 1 texture of the source's format stands in for the run
    // while it is empty.
    std::shared_ptr<TextureHolder> damage_mask;

private:
    states::FilmDamage m_record;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_log;
};

} // namespace morvanta
