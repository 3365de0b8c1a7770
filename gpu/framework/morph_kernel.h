// Separable neighbourhood operators (gpu/framework/shaders/generic/MorphKernel.cl and the chroma
// average of film/effects/ca_reduction/CAReduction.cl): each pass runs along x into an
// rgba16float temporary, then along y into the destination.
#pragma once

#include "gpu/framework/kernel.h"

#include <cstddef>
#include <string>

namespace morvanta {

class MorphKernel : public Kernel {
public:
    MorphKernel(const void* command_queue, const std::string& kernel_name,
                const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                std::size_t passes, bool wait_until_completed, const std::string& library_path);

    // Runs `passes` times, each pass reading the previous one's result; with no pass the
    // destination is a copy of the source. Throws std::runtime_error without both textures.
    void process() override;

    std::size_t get_size() const;
    std::size_t get_passes() const;

protected:
    // Adjacent columns a work-item of a run along y takes (the kernel's own count; 1 by default).
    virtual std::size_t columns_per_run() const;

private:
    std::size_t m_size;
    std::size_t m_passes;
};

} // namespace morvanta
