/*
 * Hands the transfer direction, fixed at construction, to the normalize kernel as argument 2.
 */
#include "film/effects/film_profile/film_normalize_kernel.h"

namespace morvanta {

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         bool direction, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_direction(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_direction, 2);
}

std::size_t FilmNormalizeKernel::texels_per_item() const {
    // Must equal the run length the kernel's code works through, since a work-item stands for that
    // many texels of a row.
    return 16;
}

} // namespace morvanta
