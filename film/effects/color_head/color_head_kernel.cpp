#include "film/effects/color_head/color_head_kernel.h"

#include "gpu/kernels/overscan_mask.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace morvanta {

namespace {

// MVNT_BlendingMode values.
constexpr std::int32_t kNormalBlending = 0;
constexpr std::int32_t kColorBlending = 2;

// Each filter passes the complement of its dye colour (8-bit units); the mean of the three.
std::array<float, 4> filtration(double yellow, double magenta, double cyan) {
    const double dyes[3][3] = {{29, 203, 234}, {227, 24, 227}, {249, 227, 28}};
    const double dials[3] = {cyan, magenta, yellow};
    std::array<float, 4> f{};
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int d = 0; d < 3; ++d) {
            sum += (1.0 - dyes[d][c] / 255.0) * dials[d];
        }
        f[c] = static_cast<float>(sum / 3.0);
    }
    return f;
}

// The white balance at `temperature` and tint 0 as one linear map on RGB: to LMS, the von
// Kries gains of the illuminant on the daylight locus, back. Rows at 0, 4 and 8 of a float16.
std::array<float, 16> balance(double temperature) {
    // Keeps a divisor away from zero, with its sign, as the device's white balance does.
    const auto divisor = [](double d) {
        return std::fabs(d) < 1e-6 ? (d < 0.0 ? -1e-6 : 1e-6) : d;
    };
    const double x = temperature < 0.0 ? 0.31271 - temperature * 0.1 : 0.31271 - temperature * 0.05;
    const double y = divisor(2.87 * x - 3.0 * x * x - 0.27509507);
    const double xyz[3] = {x / y, 1.0, (1.0 - x - y) / y};
    const double xyz_to_lms[3][3] = {
        {0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}};
    const double white[3] = {0.949237, 1.03542, 1.08728};
    const double rgb_to_lms[3][3] = {{0.390405, 0.549941, 0.00892632},
                                     {0.0708416, 0.963172, 0.00135775},
                                     {0.0231082, 0.128021, 0.936245}};
    const double lms_to_rgb[3][3] = {{2.85847, -1.62879, -0.0248910},
                                     {-0.210182, 1.15820, 0.000324281},
                                     {-0.0418120, -0.118169, 1.06867}};
    double gain[3];
    for (int i = 0; i < 3; ++i) {
        const double illuminant =
            xyz_to_lms[i][0] * xyz[0] + xyz_to_lms[i][1] * xyz[1] + xyz_to_lms[i][2] * xyz[2];
        gain[i] = white[i] / divisor(illuminant);
    }
    std::array<float, 16> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) {
                v += lms_to_rgb[r][k] * gain[k] * rgb_to_lms[k][c];
            }
            m[4 * r + c] = static_cast<float>(v);
        }
    }
    return m;
}

} // namespace

ColorHeadInputs color_head_inputs(const State& state) {
    return {state.print_options.color_head, state.print_options.toning};
}

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const ColorHeadInputs& inputs,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_inputs(inputs) {}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::set_state(const ColorHeadInputs& inputs) {
    m_inputs = inputs;
}

void ColorHeadKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscanMask = mask;
}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
    const std::string owner = "kernel " + get_name();
    OverscanMask::mask_or_placeholder(m_overscanMask, get_command_queue(), get_source(),
                                      owner.c_str());
    const states::ColorHead& head = m_inputs.head;
    const states::SplitToning& toning = m_inputs.toning;
    const float t = toning.enabled ? 1.0f : 0.0f;
    const float shadows = toning.shadows.mapped() * t;
    const float midtones = toning.midtones.mapped() * t;
    const float highlights = toning.highlights.mapped() * t;
    const float compensation = 1.0f;
    const float preserve = head.preserve_exposure.mapped();
    const std::int32_t blending = head.preserve_density ? kColorBlending : kNormalBlending;
    encoder.set(m_overscanMask, 2);
    encoder.set(head.yellow, 3);
    encoder.set(head.magenta, 4);
    encoder.set(head.cyan, 5);
    encoder.set(compensation, 6);
    encoder.set(preserve, 7);
    encoder.set(shadows, 8);
    encoder.set(midtones, 9);
    encoder.set(highlights, 10);
    encoder.set(head.blending.opacity, 11);
    encoder.set(blending, 12);
    // What the sliders alone decide, once per dispatch rather than per texel.
    encoder.set(filtration(head.yellow.mapped(), head.magenta.mapped(), head.cyan.mapped()), 13);
    const auto set_balance = [&encoder](float temperature, int index) {
        const std::array<float, 16> m = balance(temperature);
        encoder.set(static_cast<const void*>(m.data()), sizeof(m), index);
    };
    set_balance(midtones, 14);
    set_balance(shadows, 15);
    set_balance(highlights, 16);
    // Tones of 0 balance nothing (their gains are 1 within 4e-6), and a Normal blend at full
    // compensation and preserve leaves an unclamped colour at the reference L*.
    const bool hold = shadows == 0.0f && midtones == 0.0f && highlights == 0.0f &&
                      blending == kNormalBlending && compensation == 1.0f && preserve == 1.0f;
    encoder.set(static_cast<std::int32_t>(hold ? 1 : 0), 17);
}

std::size_t ColorHeadKernel::texels_per_item() const {
    return 16;
}

} // namespace morvanta
