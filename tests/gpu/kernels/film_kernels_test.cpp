// The single-pass film colour kernels on the real device, driven through their host classes from
// a State: each row sets sliders, runs the kernel over a small texture and holds its output to
// the expected texels (the effects' own numbers, or a scalar reference where there are none).
#include "core/states/state.h"
#include "gpu/framework/kernel.h"
#include "gpu/kernels/film_normalize_kernel.h"
#include "gpu/kernels/output_blend_kernel.h"
#include "gpu/kernels/wb_kernel.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::Kernel;
using morvanta::State;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;
using Pixel = std::array<float, 4>;
using Pixels = std::vector<Pixel>;

// The program cache of these tests lives in the build folder, never in the user's data root.
class TestDataRoot : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("MORVANTA_USER_LOCAL", MORVANTA_TEST_DATA_ROOT, 1);
        morvanta::platform::initDataPaths();
    }
};

[[maybe_unused]] ::testing::Environment* const g_data_root =
    ::testing::AddGlobalTestEnvironment(new TestDataRoot);

const void* queue() {
    static const void* lent = morvanta::gpu_device_cache::instance().get_default_command_queue();
    return lent;
}

// Two identical rows of the given pixels.
Texture texture_of(const Pixels& pixels) {
    TextureDesc desc;
    desc.width = pixels.size();
    desc.height = 2;
    std::vector<float> values;
    for (int row = 0; row < 2; ++row) {
        for (const Pixel& p : pixels) {
            values.insert(values.end(), p.begin(), p.end());
        }
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

Texture empty_like(std::size_t width) {
    TextureDesc desc;
    desc.width = width;
    desc.height = 2;
    return TextureHolder::Make(queue(), desc, nullptr);
}

Pixels contents(const Texture& texture) {
    std::vector<float> values(texture->get_length() / sizeof(float));
    EXPECT_EQ(texture->get_contents(values.data(), texture->get_length()).code.value(), 0);
    Pixels pixels(values.size() / 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
    }
    return pixels;
}

// Host forms of the white balance, for the rows whose numbers the effect does not give.
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i) {
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
    return r;
}

Vec3 wb_balance(double t, double u) {
    const double x = t < 0 ? 0.31271 - t * 0.1 : 0.31271 - t * 0.05;
    const double y = 2.87 * x - 3 * x * x - 0.27509507 + 0.05 * u;
    const Mat3 xyz_to_lms{
        {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
    const Vec3 lms = mul(xyz_to_lms, {x / y, 1.0, (1 - x - y) / y});
    return {0.949237 / lms[0], 1.03542 / lms[1], 1.08728 / lms[2]};
}

Pixel white_balanced(const Pixel& p, double t, double u) {
    const Mat3 to_lms{{{0.390405, 0.549941, 0.00892632},
                       {0.0708416, 0.963172, 0.00135775},
                       {0.0231082, 0.128021, 0.936245}}};
    const Mat3 to_lin{{{2.85847, -1.62879, -0.0248910},
                       {-0.210182, 1.15820, 0.000324281},
                       {-0.0418120, -0.118169, 1.06867}}};
    const Vec3 balance = wb_balance(t, u);
    Vec3 lms = mul(to_lms, {p[0], p[1], p[2]});
    for (int i = 0; i < 3; ++i) {
        lms[i] *= balance[i];
    }
    const Vec3 rgb = mul(to_lin, lms);
    auto c = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return {c(rgb[0]), c(rgb[1]), c(rgb[2]), p[3]};
}

Pixels white_balanced(const Pixels& pixels, double t, double u) {
    Pixels out;
    for (const Pixel& p : pixels) {
        out.push_back(white_balanced(p, t, u));
    }
    return out;
}

TEST(WhiteBalanceReference, HoldsTheBalanceOfTheSliderEnds) {
    struct Case {
        double temperature;
        Vec3 balance;
        double tolerance;
    };
    const Case cases[] = {
        {0.0, {1.0, 1.0, 1.0}, 4e-6},
        {0.8, {1.080, 1.003, 0.703}, 1e-3},
        {-0.8, {0.881, 1.045, 1.917}, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        const Vec3 balance = wb_balance(c.temperature, 0.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(balance[i], c.balance[i], c.tolerance);
        }
    }
}

// Every kernel is made with the source and destination textures the row provides.
using Make =
    std::function<std::unique_ptr<Kernel>(const State&, const Texture& source, const Texture&)>;

template <class K>
Make with_state() {
    return [](const State& state, const Texture& source, const Texture& destination) {
        return std::make_unique<K>(queue(), state, source, destination, true, "");
    };
}

Make normalize(bool direction) {
    return [direction](const State&, const Texture& source, const Texture& destination) {
        return std::make_unique<morvanta::FilmNormalizeKernel>(queue(), source, destination,
                                                               direction, true, "");
    };
}

// The unprocessed image the output blend fades against.
const Pixels kPlain = {{0.2f, 0.6f, 0.0f, 0.9f}, {1.0f, 0.0f, 0.5f, 0.25f}};
const Pixels kProcessed = {{0.8f, 0.2f, 0.4f, 0.3f}, {0.0f, 1.0f, 0.5f, 1.0f}};

Make output_blend() {
    return [](const State& state, const Texture& source, const Texture& destination) {
        return std::make_unique<morvanta::OutputBlendKernel>(queue(), state, texture_of(kPlain),
                                                             source, destination, true, "");
    };
}

struct Case {
    const char* name;
    Make make;
    std::function<void(State&)> edit;
    Pixels input;
    Pixels expected;
    float tolerance;
};

const Pixels kWbInput = {{0.5f, 0.5f, 0.5f, 0.25f},
                         {0.9f, 0.4f, 0.1f, 1.0f},
                         {1.2f, -0.1f, 0.3f, 0.5f},
                         {0.2f, 0.3f, 0.95f, 0.0f}};

const Case kCases[] = {
    {"normalize 709 to sRGB",
     normalize(false),
     {},
     {{0.0f, 0.05f, 0.1f, 0.5f}, {0.5f, 1.0f, 1.2f, 0.25f}},
     {{0.0f, 0.106802f, 0.161811f, 0.5f}, {0.546458f, 1.0f, 1.176644f, 0.25f}},
     1e-4f},
    {"normalize sRGB to 709",
     normalize(true),
     {},
     {{0.0f, 0.05f, 0.1f, 0.5f}, {0.5f, 1.0f, 1.2f, 0.25f}},
     {{0.0f, 0.02904f, 0.068833f, 0.5f}, {0.455882f, 1.0f, 1.227254f, 0.25f}},
     1e-4f},
    {"white balance neutral",
     with_state<morvanta::WBKernel>(),
     {},
     kWbInput,
     white_balanced(kWbInput, 0.0, 0.0),
     1e-4f},
    {"white balance warm", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.temperature.value = 100.0f; }, kWbInput,
     white_balanced(kWbInput, 0.8, 0.0), 1e-4f},
    {"white balance cool", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.temperature.value = -100.0f; }, kWbInput,
     white_balanced(kWbInput, -0.8, 0.0), 1e-4f},
    {"white balance tint", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.tint.value = -50.0f; }, kWbInput,
     white_balanced(kWbInput, 0.0, -0.4), 1e-4f},
    {"output blend opacity 100",
     output_blend(),
     {},
     kProcessed,
     {{0.8f, 0.2f, 0.4f, 0.9f}, {0.0f, 1.0f, 0.5f, 0.25f}},
     1e-6f},
    {"output blend opacity 50",
     output_blend(),
     [](State& s) { s.output.opacity.value = 50.0f; },
     kProcessed,
     {{0.5f, 0.4f, 0.2f, 0.9f}, {0.5f, 0.5f, 0.5f, 0.25f}},
     1e-6f},
    {"output blend opacity 0", output_blend(), [](State& s) { s.output.opacity.value = 0.0f; },
     kProcessed, kPlain, 1e-6f},
};

TEST(FilmKernels, MatchTheExpectedTexels) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        State state;
        if (c.edit) {
            c.edit(state);
        }
        const Texture source = texture_of(c.input);
        const Texture destination = empty_like(c.input.size());
        auto kernel = c.make(state, source, destination);
        kernel->process();
        const Pixels out = contents(destination);
        ASSERT_EQ(out.size(), 2 * c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Pixel& expected = c.expected[i % c.expected.size()];
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(out[i][ch], expected[ch], c.tolerance)
                    << "texel " << i << " channel " << ch;
            }
        }
    }
}

// The chain hands a new look over with set_state: the copy is replaced, and nothing runs until
// the next process.
TEST(FilmKernels, SetStateReplacesTheCopyWithoutDispatching) {
    State warm;
    warm.input.wb.temperature.value = 100.0f;
    const Texture source = texture_of(kWbInput);
    const Pixels sentinel(kWbInput.size(), Pixel{-3.0f, -3.0f, -3.0f, -3.0f});
    const Texture destination = texture_of(sentinel);
    morvanta::WBKernel kernel(queue(), warm, source, destination, true, "");

    kernel.set_state(State{});
    EXPECT_EQ(contents(destination), contents(texture_of(sentinel)));

    kernel.process();
    const Pixels expected = white_balanced(kWbInput, 0.0, 0.0);
    const Pixels out = contents(destination);
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(out[i][ch], expected[i % expected.size()][ch], 1e-4f);
        }
    }
}

// One image is never bound as two arguments: an unprocessed image that is also the source is
// read through a copy, and fading an image against itself leaves it as it is.
TEST(OutputBlend, ReadsAnUnprocessedImageThatIsTheSourceThroughACopy) {
    State half;
    half.output.opacity.value = 50.0f;
    const Texture source = texture_of(kProcessed);
    const Texture destination = empty_like(kProcessed.size());
    morvanta::OutputBlendKernel kernel(queue(), half, source, source, destination, true, "");
    kernel.process();
    EXPECT_EQ(contents(destination), contents(source));
}

TEST(OutputBlend, WithoutAnUnprocessedImageFailsWithItsName) {
    const Texture source = texture_of(kProcessed);
    const Texture destination = empty_like(kProcessed.size());
    morvanta::OutputBlendKernel kernel(queue(), State{}, nullptr, source, destination, true, "");
    try {
        kernel.process();
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Kernel kernel_morvanta_output_blend has no unprocessed texture");
    }
}

} // namespace
