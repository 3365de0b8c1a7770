/*
 * Keeps a copy of the film compression record and turns it into the kernel's scalar arguments,
 * numbered from 2, at setup. A record given to set_state replaces that copy alone, so it takes
 * effect when setup next runs.
 */
#include "film/effects/film_compression/film_compression.h"

namespace morvanta {

FilmCompression::FilmCompression(const void* command_queue, const states::FilmCompression& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

FilmCompression::~FilmCompression() = default;

void FilmCompression::set_state(const states::FilmCompression& record) {
    m_record = record;
}

void FilmCompression::setup(CommandEncoder& encoder) {
    encoder.set(m_record.impact.mapped(), 2);
    encoder.set(m_record.range.mapped(), 3);
    // Taken from percent to a fraction: a value of 100 is passed as 1.0, 50 as 0.5.
    encoder.set(m_record.white_point.value / 100.0f, 4);
    encoder.set(m_record.color_density.mapped(), 5);
}

std::size_t FilmCompression::texels_per_item() const {
    return 16;
}

} // namespace morvanta
