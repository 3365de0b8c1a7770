/*
 * Turns the record's resolution into one blend weight, kept between runs, and passes it to the
 * borrowed saturation kernel with the rest of its arguments at setup.
 */
#include "tests/film/effects/recipe/desaturate_kernel.h"

#include <algorithm>

namespace morvanta::test {

DesaturateKernel::DesaturateKernel(const void* command_queue, const states::Export& record,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed,
             library_path) {
    set_state(record);
}

void DesaturateKernel::set_state(const states::Export& record) {
    // A resolution of 0 or below counts as 1, which avoids dividing by zero and keeps the weight
    // at 1; 2 gives 0.5 and 4 gives 0.25.
    m_saturation = 1.0f / static_cast<float>(std::max(record.resolution, 1));
}

// Level 0: blended from the plain grey.
void DesaturateKernel::setup(CommandEncoder& encoder) {
    encoder.set(0.0f, 2);
    encoder.set(m_saturation, 3);
}

// The saturation kernel's run of texels per work-item.
std::size_t DesaturateKernel::texels_per_item() const {
    return 16;
}

} // namespace morvanta::test
