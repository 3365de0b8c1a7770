/*
 * Stores the expand record and turns it into kernel arguments when setup is called. A changed
 * record therefore shows from the next setup on, and set_state itself touches no device data.
 */
#include "film/effects/expand/film_expand_kernel.h"

#include <cstdint>

namespace morvanta {

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const states::Expand& record,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::set_state(const states::Expand& record) {
    m_record = record;
}

void FilmExpandKernel::setup(CommandEncoder& encoder) {
    const states::Expand& expand = m_record;
    // Blacks and whites are divided by 100 for the kernel, so 25 is passed as 0.25, while impact
    // goes in as stored.
    encoder.set(expand.blacks.value / 100.0f, 2);
    encoder.set(expand.whites.value / 100.0f, 3);
    encoder.set(expand.value.impact, 4);
    // The cast fixes the argument at 32 bits, whatever type the mode has in the record.
    encoder.set(static_cast<std::int32_t>(expand.value.mode), 5);
}

std::size_t FilmExpandKernel::texels_per_item() const {
    return 16;
}

} // namespace morvanta
