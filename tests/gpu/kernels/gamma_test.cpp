// The gamma transfer curves of the device library against their formulas, on both sides of the
// linear toe.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvanta::test {
namespace {

struct GammaParameters {
    std::uint32_t enabled;
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
};
static_assert(sizeof(GammaParameters) == 28);

TEST(GammaCurves, ForwardAndInverseFollowTheirFormulas) {
    // The Rec.709 curve: a linear toe of slope 4.5 below 0.018, 1.099 x^0.45 - 0.099 above.
    const GammaParameters p{1, 0.45f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};
    const std::vector<float> in{0.0f, 0.01f, 0.017f, 0.05f, 0.081f, 0.2f, 0.5f, 1.0f, 1.3f};
    const DeviceProgram& program = DeviceProgram::get();
    ASSERT_EQ(program.error(), "");
    const Mem inputs = program.buffer(in);
    const Mem out = program.buffer(in.size() * 2 * sizeof(float));
    ASSERT_TRUE(program.run("probe_gamma", {in.size()}, {arg(inputs), arg(p), arg(out)}));
    const auto values = program.read<float>(out, in.size() * 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float x = in[i];
        const float forward = x < p.lin_side_break
                                  ? x * p.lin_side_coeff
                                  : p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
        const float inverse =
            x < p.gamma_side_break
                ? x / p.lin_side_coeff
                : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
        EXPECT_NEAR(values[2 * i], forward, 2e-6f) << x;
        EXPECT_NEAR(values[2 * i + 1], inverse, 2e-6f) << x;
    }
}

} // namespace
} // namespace morvanta::test
