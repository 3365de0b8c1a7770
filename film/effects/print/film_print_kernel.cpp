/*
 * Draws the picture through a 3D print LUT, faded in by an opacity worked out from the same
 * settings. The LUT comes from a second kernel held here, which must have run once before setup
 * can bind its cube. A new state renders or fetches the cube straight away; otherwise the first
 * process does it, tracked by one pending flag.
 */
#include "film/effects/print/film_print_kernel.h"

#include "film/effects/print/film_print_kernel_profile.h"
#include "gpu/framework/clut_3d_identity.h"
#include "gpu/opencl/command_encoder.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const states::Print& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed,
             library_path)
    , m_record(record)
    , m_profile(std::make_shared<impl::FilmPrintKernelProfile>(
          command_queue, m_record, wait_until_completed, library_path)) {}

FilmPrintKernel::~FilmPrintKernel() = default;

void FilmPrintKernel::set_state(const states::Print& record) {
    m_record = record;
    m_profile->set_state(record);
    m_profile->process();
    // The cube just rendered is the state's: a first process need not render it again.
    m_lutPending = false;
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
    render_pending_lut();
    Kernel::process(source, destination);
}

void FilmPrintKernel::process() {
    render_pending_lut();
    Kernel::process();
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_profile->get_print_lut()->get_texture(), 2);
    encoder.set(opacity(m_record), 3);
}

std::size_t FilmPrintKernel::texels_per_item() const {
    return 16;
}

const std::shared_ptr<impl::FilmPrintKernelProfile>& FilmPrintKernel::get_profile() const {
    return m_profile;
}

float FilmPrintKernel::opacity(const states::Print& print) {
    if (print.print_film_emulation) {
        return 1.0f;
    }
    const float exposure = impl::FilmPrintKernelProfile::bounded_exposure(print.exposure);
    // Magnitudes are summed so that a negative setting cannot cancel a positive one. The log
    // reaches 1 near x = 0.0034: an exposure of 0.01 alone gives x = 0.0033 and log(2.67) = 0.98,
    // while three zeros give log(1) = 0. Print density is not counted.
    const float x = std::abs(exposure / 3.0f) + std::abs(print.tonal_contrast.mapped()) +
                    std::abs(print.color_density.mapped());
    return std::min(std::log(500.0f * x + 1.0f), 1.0f);
}

// Until the profile has run once its LUT pointer is null and setup would dereference it, so both
// process overloads call this first.
void FilmPrintKernel::render_pending_lut() {
    if (m_lutPending) {
        m_profile->process();
        m_lutPending = false;
    }
}

} // namespace morvanta
