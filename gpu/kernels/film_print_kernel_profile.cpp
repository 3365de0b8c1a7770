/*
 * Bakes the print settings of a State into a 3D LUT by running the print kernel over an identity
 * LUT. The identity LUT is always the source and the print LUT always the destination, whichever
 * process() is called. The settings are read from the copied State in setup(), so set_state() has
 * to come before the process() that should use them. Callers then fetch the result with
 * get_print_lut().
 */
#include "gpu/kernels/film_print_kernel_profile.h"

#include "gpu/framework/clut_3d_identity.h"
#include "gpu/opencl/command_encoder.h"

#include <algorithm>
#include <cmath>

namespace morvanta::impl {

namespace {

constexpr float kExposureStops = 3.0f;
constexpr float kMinPrintDensity = 1e-3f;
constexpr float kDefaultPrintDensity = 4.0f;

} // namespace

// The base gets no textures, since process() supplies them. Both LUTs share kLutSize, so each
// identity entry has its counterpart in the print LUT.
FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : morvanta::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr,
                       wait_until_completed, library_path)
    , m_state(state)
    , m_identity(std::make_shared<CLut3DIdentity>(get_command_queue(), kLutSize,
                                                  wait_until_completed, std::string()))
    , m_printLut(std::make_shared<CLut3DIdentity>(get_command_queue(), kLutSize,
                                                  wait_until_completed, std::string())) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

// The caller's textures are ignored; this overload runs on the kernel's own two LUTs.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&,
                                     const std::shared_ptr<TextureHolder>&) {
    morvanta::Kernel::process(m_identity->get_texture(), m_printLut->get_texture());
}

void FilmPrintKernelProfile::process() {
    set_source(m_identity->get_texture());
    set_destination(m_printLut->get_texture());
    morvanta::Kernel::process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
    const states::Print& print = m_state.print_options;
    encoder.set(bounded_exposure(print.exposure), 2);
    encoder.set(print.print_film_emulation, 3);
    encoder.set(print.tonal_contrast, 4);
    encoder.set(bounded_print_density(print.print_density), 5);
    encoder.set(print.color_density, 6);
    encoder.set(print.print_model, 7);
}

void FilmPrintKernelProfile::set_state(const State& state) {
    m_state = state;
}

const std::shared_ptr<CLut3DIdentity>& FilmPrintKernelProfile::get_print_lut() const {
    return m_printLut;
}

float FilmPrintKernelProfile::bounded_exposure(float exposure) {
    // NaN is caught first because std::clamp would return it unchanged. Otherwise 5 becomes 3 and
    // -4.5 becomes -3.
    if (std::isnan(exposure)) {
        return 0.0f;
    }
    return std::clamp(exposure, -kExposureStops, kExposureStops);
}

float FilmPrintKernelProfile::bounded_print_density(float print_density) {
    // std::max with NaN as its first argument would return NaN, hence the separate default of 4.
    // Zero or a negative density becomes 0.001; there is no upper limit.
    if (std::isnan(print_density)) {
        return kDefaultPrintDensity;
    }
    return std::max(print_density, kMinPrintDensity);
}

} // namespace morvanta::impl
