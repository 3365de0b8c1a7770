/*
 * Feeds the print record's mapped saturation to a device kernel that draws from one texture into
 * another. The record is copied in at construction and replaced by set_state, and setup reads that
 * copy when the arguments are set, so a moved slider takes effect through a set_state made before
 * the dispatch.
 */
#include "film/effects/saturation/film_saturation_kernel.h"

namespace morvanta {

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const states::Print& record,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::set_state(const states::Print& record) {
    m_record = record;
}

// Level 0: the saturation blends from the plain grey.
void FilmSaturationKernel::setup(CommandEncoder& encoder) {
    encoder.set(0.0f, 2);
    encoder.set(m_record.saturation.mapped(), 3);
}

std::size_t FilmSaturationKernel::texels_per_item() const {
    return 16;
}

} // namespace morvanta
