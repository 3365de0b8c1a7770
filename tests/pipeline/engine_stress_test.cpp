// The whole engine under load: full-frame renders of a 12-megapixel photograph with every effect
// on, one after another in one process, on whichever driver variant the device runs. None may
// crash or fail, and with the random sources seeded alike each gives the same texels.
#include "core/states/state.h"
#include "film/effects/grain/grain_random.h"
#include "film/overscan/gates_cache.h"
#include "gpu/kernels/patch_random.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "platform/core_assets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using morvanta::State;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRenders = 10;

// Gradients, saturated patches and fine detail, with values just outside [0, 1].
cv::Mat photograph() {
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = image.ptr<cv::Vec4f>(y);
        const float v = static_cast<float>(y) / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth;
            const float detail = 0.06f * std::sin(u * 2500.0f) * std::cos(v * 1700.0f);
            cv::Vec4f pixel(0.35f + 0.5f * (1 - v), 0.5f + 0.3f * u, 0.8f - 0.3f * v, 1.0f);
            if ((x / 400 + y / 400) % 5 == 0) {
                pixel = {1.02f, 0.04f, 0.1f, 1.0f};
            }
            row[x] = pixel + cv::Vec4f(detail, detail, detail, 0.0f);
        }
    }
    return image;
}

// The application's defaults with every effect switched on, the gate drawing its frame.
State everyEffect() {
    State state;
    morvanta::make_default_state(state, *morvanta::test::catalogue());
    morvanta::processor::enableEveryEffect(state);
    state.film_breath.include = false;
    state.gate_weave.include = false;
    state.grain_options.type = 1;
    return state;
}

// The grain, the damage patches and the gate's variants (a gate draws another variant at every
// render: a fresh cache of a fixed seed draws the same sequence).
void seedRandomSources() {
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(17);
    morvanta::film_grain_random().seed(17);
    morvanta::scan_grain_random().seed(17);
    morvanta::impl::patch_random_engine().seed(17);
    morvanta::impl::count_random_engine().seed(17);
}

TEST(EngineStress, TenFullFrameRendersWithEveryEffectGiveTheSameTexels) {
    morvanta::test::ReadyGuard guard;
    MorvantaProcessor engine(photograph(), guard, *morvanta::test::catalogue(),
                             morvanta::test::queue());
    cv::Mat first;
    for (int run = 0; run < kRenders; ++run) {
        SCOPED_TRACE(run);
        State state = everyEffect();
        seedRandomSources();
        engine.filmProcess(state, true);
        const cv::Mat& output = engine.getOutputImage();
        ASSERT_EQ(output.rows, kHeight);
        ASSERT_EQ(output.cols, kWidth);
        ASSERT_EQ(output.type(), CV_32FC4);
        if (run == 0) {
            first = output.clone();
            // Rendered, not copied: the look changed the picture.
            EXPECT_GT(cv::norm(first, photograph(), cv::NORM_INF), 0.05);
            continue;
        }
        EXPECT_EQ(std::memcmp(output.data, first.data, first.total() * first.elemSize()), 0)
            << "render " << run << " differs from the first";
    }
}

} // namespace
