// Whole-chain golden images: every shipped preset, and one look with every effect on (once with
// each grain), rendered through Apply's full-frame path over the demo film profiles on a small
// picture made here, and compared with a reference image (references/<case>.png: RGB in the
// working space, sRGB, 12 bits in 16-bit samples) rendered by the code as it was when the look last
// changed on purpose. A change in any kernel of the chain, or in its order, moves the picture
// beyond the bounds.
//
// The metric is CIE 1976 ΔE*ab per pixel (sRGB to XYZ and CIELAB, D65 white): the largest must
// stay within kMaxDeltaE and the mean within kMeanDeltaE. The bounds leave room for the driver's
// CPU variants and texture storages, whose arithmetic differs in the last bits.
//
// MORVANTA_GOLDEN_WRITE=1 renders the references anew into the source tree (after a change that
// is meant to alter the look); the normal run never sets it. A failing case writes its render to
// golden-out/ in the build folder.
#include "app/processing_guard.h"
#include "commands/plugin_commands.h"
#include "core/states/state.h"
#include "film/effects/grain/grain_random.h"
#include "film/overscan/gates_cache.h"
#include "film/resources/film_resources.h"
#include "film/resources/patch_bundle.h"
#include "film/resources/patch_repo.h"
#include "gpu/framework/device_manager.h"
#include "gpu/kernels/patch_random.h"
#include "pipeline/image_conversions.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/viewport.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/preset.h"
#include "tests/desk/ended_runs.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 128;
constexpr int kHeight = 80;
constexpr double kLevels = 4095.0;
constexpr int kStep = 16;
constexpr double kMaxDeltaE = 0.3;
constexpr double kMeanDeltaE = 0.003;
constexpr std::uint64_t kSeed = 49;
constexpr const char* kEveryEffect = "every_effect";
constexpr const char* kEveryEffectScanGrain = "every_effect_scan_grain";

const fs::path kReferences = MORVANTA_GOLDEN_REFERENCES;

// A 16-bit working-space picture as the loader hands Apply one: hue sweeps from full to no
// saturation, a grey ramp, patches of skin, sky, foliage, deep red, near black and near white, a
// fine checker, and a small highlight for the glow effects to spread.
cv::Mat picture() {
    cv::Mat image(kHeight, kWidth, CV_16UC3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            const double v = (y + 0.5) / kHeight;
            std::array<double, 3> rgb{};
            if (v < 0.4) {
                // Hue along x (six linear segments), saturation falling down the band.
                const double h = u * 6.0;
                const int segment = std::min(static_cast<int>(h), 5);
                const double f = h - segment;
                const std::array<std::array<double, 3>, 6> from = {
                    {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}}};
                const double saturation = 1.0 - v / 0.4 * 0.8;
                for (int c = 0; c < 3; ++c) {
                    rgb[c] = 0.85 * (1.0 - saturation + saturation * from[segment][c]);
                }
            } else if (v < 0.55) {
                rgb.fill(u);
            } else {
                constexpr std::array<std::array<double, 3>, 6> patches = {{{0.78, 0.57, 0.47},
                                                                           {0.36, 0.55, 0.82},
                                                                           {0.25, 0.45, 0.18},
                                                                           {0.62, 0.05, 0.08},
                                                                           {0.03, 0.03, 0.04},
                                                                           {0.96, 0.95, 0.93}}};
                rgb = patches[std::min(static_cast<int>(u * 6.0), 5)];
                if (v > 0.85 && u < 1.0 / 3.0 && (x + y) % 2 == 0) {
                    rgb = {0.1, 0.1, 0.1};
                }
            }
            const double dx = x - 0.8 * kWidth;
            const double dy = y - 0.75 * kHeight;
            if (dx * dx + dy * dy < 20.0) {
                rgb = {1.0, 0.99, 0.95};
            }
            cv::Vec3w& pixel = image.at<cv::Vec3w>(y, x);
            for (int c = 0; c < 3; ++c) {
                pixel[2 - c] = static_cast<ushort>(std::lround(rgb[c] * 65535.0));
            }
        }
    }
    return image;
}

// The editor's catalogue over the demo container, loaded as start-up loads it.
std::unique_ptr<morvanta::platform::CoreAssetsManager> g_films;

morvanta::platform::CoreAssetsManager& films() {
    return *g_films;
}

// A data root of each process's own with a copy of the demo container (the tests run in
// parallel); the program cache is the one the other device tests of this folder keep.
class DemoDataRoot : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path shared = MORVANTA_TEST_DATA_ROOT;
        morvanta::test::removeEndedRuns(shared, "run-");
        const fs::path root = shared / ("run-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "morvanta" / "com.morvanta.film");
        fs::copy(fs::path(MORVANTA_DEMO_DATA_ROOT) / "morvanta" / "com.morvanta.desk.v1",
                 root / "morvanta" / "com.morvanta.desk.v1", fs::copy_options::recursive);
        const fs::path cache =
            fs::path(MORVANTA_SHARED_DATA_ROOT) / "morvanta" / "com.morvanta.film" / "gpu_cache";
        fs::create_directories(cache);
        fs::create_directory_symlink(cache, root / "morvanta" / "com.morvanta.film" / "gpu_cache");
        m_root = root;
        setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
        morvanta::platform::initDataPaths();
        // The damage kinds' pictures in the same order in every process, before any render
        // reads the repository.
        morvanta::patch_repo() = morvanta::make_patch_repo(kSeed);
        // What start-up connects before the first render.
        morvanta::load_film_resources();
        g_films = std::make_unique<morvanta::platform::CoreAssetsManager>(
            morvanta::platform::userContainerId);
        g_films->reload();
    }
    void TearDown() override {
        g_films.reset();
        std::error_code error;
        fs::remove_all(m_root, error);
    }

private:
    fs::path m_root;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DemoDataRoot);

// The grain, the damage patches and the gate's variants start from the same seed for every
// render (a fresh gate cache of a fixed seed draws the same sequence).
void seedRandomSources() {
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(kSeed);
    morvanta::film_grain_random().seed(kSeed);
    morvanta::scan_grain_random().seed(kSeed);
    morvanta::impl::patch_random_engine().seed(kSeed);
    morvanta::impl::count_random_engine().seed(kSeed);
}

// The application's default look with every effect of the chain on, off their neutral values:
// the print on the demo paper, every damage kind and the gate drawn.
morvanta::State everyEffect() {
    morvanta::State state;
    morvanta::make_default_state(state, films());
    for (bool* enabled :
         {&state.film.enabled, &state.print_options.enabled, &state.grain_options.enabled,
          &state.halation_options.enabled, &state.bloom_options.enabled,
          &state.vignette_options.enabled, &state.film_damage.enabled, &state.overscan.enabled,
          &state.input.enabled, &state.expand.enabled, &state.film_compression.enabled,
          &state.print_options.color_head.enabled}) {
        *enabled = true;
    }
    state.print_options.print_media.profile.id = "morvanta-demo-warm-paper";
    state.input.camera.exposure.compensation = 0.3f;
    state.input.developer.contrast.value = 20.0f;
    state.input.developer.color_boost.value = 25.0f;
    state.input.wb.temperature.value = 30.0f;
    state.input.wb.tint.value = -15.0f;
    state.expand.blacks.value = 5.0f;
    state.expand.whites.value = 90.0f;
    state.print_options.exposure = 0.4f;
    state.print_options.tonal_contrast.value = 15.0f;
    state.print_options.saturation.value = 70.0f;
    state.print_options.color_head.yellow.value = 12.0f;
    state.print_options.color_head.cyan.value = -8.0f;
    state.grain_options.type = 0;
    state.film_damage.amount_jitter = false;
    for (morvanta::states::PatchState kind : state.film_damage.damage_types()) {
        // Enough of each kind, at its largest, to show on a frame this small.
        kind.enabled = true;
        kind.amount.value = 24.0f;
        kind.scale.value = kind.scale.max;
        state.film_damage.set_damage_type(kind);
    }
    return state;
}

// The same with the scanner's grain in place of the film grain.
morvanta::State everyEffectScanGrain() {
    morvanta::State state = everyEffect();
    state.grain_options.type = 1;
    return state;
}

std::vector<std::string> cases() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(MORVANTA_BRANDED_PRESETS)) {
        if (entry.path().extension() == ".mvpreset") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    names.push_back(kEveryEffect);
    names.push_back(kEveryEffectScanGrain);
    return names;
}

morvanta::State caseState(const std::string& name) {
    if (name == kEveryEffect) {
        return everyEffect();
    }
    if (name == kEveryEffectScanGrain) {
        return everyEffectScanGrain();
    }
    morvanta::Preset preset;
    EXPECT_TRUE(preset.load((fs::path(MORVANTA_BRANDED_PRESETS) / (name + ".mvpreset")).string(),
                            morvanta::CoreAssetsPresetCatalog(films())))
        << name;
    return preset.state;
}

// Apply's render of the state: the look switched on, the profiles bound, the whole frame.
cv::Mat render(ProcessingGuard& guard, const std::string& name) {
    morvanta::State state = caseState(name);
    state.enabled = true;
    films().bind_profiles(state);
    seedRandomSources();
    const cv::Mat rgba =
        commands::renderWithFilmEngine(toFloatRgba(picture()), state, guard, films());
    if (rgba.empty()) {
        return {};
    }
    // Stored as the reference is: RGB, clamped, 12 bits in the top of each 16-bit sample (the
    // grain's noise in the lowest bits would only make the files larger).
    cv::Mat rgb(rgba.size(), CV_32FC3);
    cv::mixChannels(rgba, rgb, {0, 0, 1, 1, 2, 2});
    cv::Mat stored;
    rgb.convertTo(stored, CV_16UC3, kLevels);
    return stored * kStep;
}

std::array<double, 3> lab(const cv::Vec3w& pixel) {
    std::array<double, 3> linear{};
    for (int c = 0; c < 3; ++c) {
        const double v = pixel[c] / (kLevels * kStep);
        linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    const double x = (0.4124 * linear[0] + 0.3576 * linear[1] + 0.1805 * linear[2]) / 0.95047;
    const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    const double z = (0.0193 * linear[0] + 0.1192 * linear[1] + 0.9505 * linear[2]) / 1.08883;
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

struct DeltaE {
    double max = 0;
    double mean = 0;
};

// Both images RGB (as rendered, not as PNG stores them).
DeltaE deltaE(const cv::Mat& a, const cv::Mat& b) {
    DeltaE result;
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols; ++x) {
            const auto p = lab(a.at<cv::Vec3w>(y, x));
            const auto q = lab(b.at<cv::Vec3w>(y, x));
            const double d =
                std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                          (p[2] - q[2]) * (p[2] - q[2]));
            result.max = std::max(result.max, d);
            result.mean += d;
        }
    }
    result.mean /= static_cast<double>(a.total());
    return result;
}

bool writeRgb(const fs::path& path, const cv::Mat& rgb) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    fs::create_directories(path.parent_path());
    return cv::imwrite(path.string(), bgr, {cv::IMWRITE_PNG_COMPRESSION, 9});
}

cv::Mat readRgb(const fs::path& path) {
    const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    if (bgr.empty() || bgr.type() != CV_16UC3) {
        return {};
    }
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

class GoldenImage : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenImage, TheWholeChainRendersItsReference) {
    ProcessingGuard guard;
    const std::string& name = GetParam();
    const cv::Mat rendered = render(guard, name);
    ASSERT_EQ(rendered.size(), cv::Size(kWidth, kHeight)) << "the engine rendered nothing";
    const fs::path reference = kReferences / (name + ".png");
    const char* write = std::getenv("MORVANTA_GOLDEN_WRITE");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(writeRgb(reference, rendered)) << reference;
        std::printf("[ golden ] %s written\n", reference.c_str());
        return;
    }
    const cv::Mat expected = readRgb(reference);
    ASSERT_EQ(expected.size(), rendered.size())
        << reference << " is missing or not 16-bit RGB of the picture's size (a new preset: "
        << "write its reference with MORVANTA_GOLDEN_WRITE=1)";
    const DeltaE difference = deltaE(rendered, expected);
    std::printf("[ golden ] %-16s max ΔE %.4f, mean ΔE %.5f\n", name.c_str(), difference.max,
                difference.mean);
    EXPECT_LE(difference.max, kMaxDeltaE) << name;
    EXPECT_LE(difference.mean, kMeanDeltaE) << name;
    if (HasFailure()) {
        const fs::path out = fs::path(MORVANTA_GOLDEN_OUT) / (name + ".png");
        writeRgb(out, rendered);
        ADD_FAILURE() << "the render is in " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedLooks, GoldenImage, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace

namespace {

// CIE 1976 L*a*b* of an RGB pixel as floats, clamped to the encodable range.
std::array<double, 3> labOf(const cv::Vec4f& pixel) {
    cv::Vec3w stored;
    for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(static_cast<double>(pixel[c]), 0.0, 1.0);
        stored[c] = static_cast<ushort>(std::lround(v * kLevels) * kStep);
    }
    return lab(stored);
}

// CIEDE2000 (Sharma, Wu and Dalal's formulation), unit weights.
double deltaE2000(const std::array<double, 3>& p, const std::array<double, 3>& q) {
    constexpr double kPi = std::numbers::pi;
    const auto degrees = [](double radians) { return radians * 180.0 / kPi; };
    const auto radians = [](double degrees) { return degrees * kPi / 180.0; };
    const double c1 = std::hypot(p[1], p[2]);
    const double c2 = std::hypot(q[1], q[2]);
    const double mean_c7 = std::pow((c1 + c2) / 2.0, 7.0);
    const double g = 0.5 * (1.0 - std::sqrt(mean_c7 / (mean_c7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * p[1];
    const double a2 = (1.0 + g) * q[1];
    const double cp1 = std::hypot(a1, p[2]);
    const double cp2 = std::hypot(a2, q[2]);
    const auto hue = [&](double b, double a) {
        if (a == 0.0 && b == 0.0) {
            return 0.0;
        }
        const double h = degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = hue(p[2], a1);
    const double h2 = hue(q[2], a2);
    const double dl = q[0] - p[0];
    const double dc = cp2 - cp1;
    double dh = 0.0;
    if (cp1 * cp2 != 0.0) {
        dh = h2 - h1;
        if (dh > 180.0) {
            dh -= 360.0;
        } else if (dh < -180.0) {
            dh += 360.0;
        }
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2.0));
    const double mean_l = (p[0] + q[0]) / 2.0;
    const double mean_cp = (cp1 + cp2) / 2.0;
    double mean_h = h1 + h2;
    if (cp1 * cp2 != 0.0) {
        if (std::abs(h1 - h2) <= 180.0) {
            mean_h /= 2.0;
        } else {
            mean_h = h1 + h2 < 360.0 ? (mean_h + 360.0) / 2.0 : (mean_h - 360.0) / 2.0;
        }
    }
    const double t = 1.0 - 0.17 * std::cos(radians(mean_h - 30.0)) +
                     0.24 * std::cos(radians(2.0 * mean_h)) +
                     0.32 * std::cos(radians(3.0 * mean_h + 6.0)) -
                     0.20 * std::cos(radians(4.0 * mean_h - 63.0));
    const double d_theta = 30.0 * std::exp(-std::pow((mean_h - 275.0) / 25.0, 2.0));
    const double mean_cp7 = std::pow(mean_cp, 7.0);
    const double rc = 2.0 * std::sqrt(mean_cp7 / (mean_cp7 + std::pow(25.0, 7.0)));
    const double l50 = (mean_l - 50.0) * (mean_l - 50.0);
    const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sc = 1.0 + 0.045 * mean_cp;
    const double sh = 1.0 + 0.015 * mean_cp * t;
    const double rt = -std::sin(radians(2.0 * d_theta)) * rc;
    const double l = dl / sl;
    const double c = dc / sc;
    const double h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

// The published pairs of the formulation's test data: hue wrap, the blue region's rotation.
TEST(DeltaE2000, GivesThePublishedDifferences) {
    const struct {
        std::array<double, 3> first;
        std::array<double, 3> second;
        double expected;
    } pairs[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
        {{50.0, 2.5, 0.0}, {50.0, 3.1736, 0.5854}, 1.0000},
    };
    for (const auto& pair : pairs) {
        EXPECT_NEAR(deltaE2000(pair.first, pair.second), pair.expected, 1e-4);
    }
}

struct Agreement {
    double mean = 0.0;
    double p99 = 0.0;
};

Agreement agreement(const cv::Mat& a, const cv::Mat& b) {
    std::vector<double> differences;
    differences.reserve(a.total());
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols; ++x) {
            differences.push_back(
                deltaE2000(labOf(a.at<cv::Vec4f>(y, x)), labOf(b.at<cv::Vec4f>(y, x))));
        }
    }
    Agreement result;
    for (const double d : differences) {
        result.mean += d;
    }
    result.mean /= static_cast<double>(differences.size());
    const auto at =
        differences.begin() + static_cast<std::ptrdiff_t>(differences.size() * 99 / 100);
    std::nth_element(differences.begin(), at, differences.end());
    result.p99 = *at;
    return result;
}

// Looks stronger than the shipped ones, on the application's defaults.
const std::vector<std::pair<std::string, std::function<void(morvanta::State&)>>>& strongLooks() {
    static const std::vector<std::pair<std::string, std::function<void(morvanta::State&)>>> looks =
        {
            {"glows_at_maximum",
             [](morvanta::State& s) {
                 auto& halation = s.halation_options;
                 halation.enabled = true;
                 halation.local_diffusion.value = halation.local_diffusion.max;
                 halation.global_diffusion.value = halation.global_diffusion.max;
                 halation.power.value = halation.power.max;
                 auto& bloom = s.bloom_options;
                 bloom.enabled = true;
                 bloom.bloom.diffusion_amount.value = bloom.bloom.diffusion_amount.max;
                 bloom.bloom.brightness_amplify.value = bloom.bloom.brightness_amplify.max;
             }},
            {"wide_global_halation",
             [](morvanta::State& s) {
                 s.halation_options.enabled = true;
                 s.halation_options.power.value = 100.0f;
                 s.halation_options.global_diffusion.value = 66.0f;
             }},
            {"gate_on", [](morvanta::State& s) { s.overscan.enabled = true; }},
            {"vignette",
             [](morvanta::State& s) {
                 s.vignette_options.enabled = true;
                 s.vignette_options.exposure.value = s.vignette_options.exposure.min;
             }},
            {"print_on_paper",
             [](morvanta::State& s) {
                 s.film.enabled = true;
                 s.print_options.enabled = true;
                 s.print_options.print_media.profile.id = "morvanta-demo-warm-paper";
             }},
        };
    return looks;
}

std::vector<std::string> viewCases() {
    std::vector<std::string> names = cases();
    for (const auto& look : strongLooks()) {
        names.push_back(look.first);
    }
    names.push_back("every_effect_gate_off");
    return names;
}

morvanta::State viewCaseState(const std::string& name) {
    if (name == "every_effect_gate_off") {
        morvanta::State state = everyEffect();
        state.overscan.enabled = false;
        return state;
    }
    for (const auto& look : strongLooks()) {
        if (look.first == name) {
            morvanta::State state;
            morvanta::make_default_state(state, films());
            look.second(state);
            return state;
        }
    }
    return caseState(name);
}

// What a user compares: the view of the open photo against the written file scaled the same way.
// Grain and damage draw texture at the frame's own scale, so looks with either are compared at
// 100 % over the frame's centre, the others at fit. The view's engine is handed what the
// renderer hands it: the shown texels with the margin around them, cut back after the chain.
class ViewAndApply : public ::testing::TestWithParam<std::string> {};

TEST_P(ViewAndApply, TheViewShowsWhatApplyWrites) {
    ProcessingGuard guard;
    constexpr int kFrameWidth = 2 * kWidth;
    constexpr int kFrameHeight = 2 * kHeight;
    morvanta::State state = viewCaseState(GetParam());
    state.enabled = true;
    films().bind_profiles(state);
    cv::Mat frame;
    cv::resize(toFloatRgba(picture()), frame, cv::Size(kFrameWidth, kFrameHeight), 0, 0,
               cv::INTER_LINEAR);
    seedRandomSources();
    const cv::Mat written = commands::renderWithFilmEngine(frame.clone(), state, guard, films());
    ASSERT_EQ(written.size(), frame.size()) << "Apply rendered nothing";

    const bool textured = state.grain_options.enabled || state.film_damage.enabled;
    Viewport viewport;
    viewport.image_width = kFrameWidth;
    viewport.image_height = kFrameHeight;
    viewport.target_width = kWidth;
    viewport.target_height = kHeight;
    cv::Mat expected;
    if (textured) {
        const cv::Rect centre(kFrameWidth / 4, kFrameHeight / 4, kWidth, kHeight);
        viewport.x = centre.x;
        viewport.y = centre.y;
        viewport.width = centre.width;
        viewport.height = centre.height;
        viewport.norm_x = viewport.norm_y = 0.25f;
        viewport.norm_width = viewport.norm_height = 0.5f;
        viewport.scale = 1.0f;
        expected = written(centre).clone();
    } else {
        viewport.width = kFrameWidth;
        viewport.height = kFrameHeight;
        viewport.norm_width = viewport.norm_height = 1.0f;
        viewport.scale = 0.5f;
        cv::resize(written, expected, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    }
    const ViewArea area = viewArea(frame, viewport);
    ASSERT_FALSE(area.image.empty());
    auto& devices = morvanta::DeviceManager::instance();
    const void* queue = devices.acquireCommandQueue();
    ASSERT_NE(queue, nullptr);
    cv::Mat shown;
    {
        MorvantaProcessor view(area.image, guard, films(), queue);
        seedRandomSources();
        ASSERT_TRUE(view.filmProcessViewported(
            state, {kFrameWidth, kFrameHeight},
            {area.region[0], area.region[1], area.region[2], area.region[3]},
            {area.target[0], area.target[1]}, true));
        ASSERT_EQ(view.getOutputImage().size(), area.image.size());
        shown = view.getOutputImage()(area.shown).clone();
    }
    devices.releaseCommandQueue(queue);
    ASSERT_EQ(shown.size(), expected.size());
    const Agreement difference = agreement(shown, expected);
    std::printf("[ view   ] %-22s mean ΔE00 %.3f, 99th percentile %.3f%s\n", GetParam().c_str(),
                difference.mean, difference.p99, textured ? " (at 100 %)" : "");
    EXPECT_LE(difference.mean, 1.0);
    EXPECT_LE(difference.p99, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Looks, ViewAndApply, ::testing::ValuesIn(viewCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
