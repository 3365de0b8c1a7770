// The gate in the viewport's render graph: a change of what it draws inside its window (the
// vignette) reruns the gate without assembling its layer again and gives the texels of a render
// made from nothing; a change of what the layer follows assembles it again.
#include "app/processing_guard.h"
#include "core/states/state.h"
#include "film/effects/grain/grain_random.h"
#include "film/overscan/gates_cache.h"
#include "film/overscan/overscan_kernel.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using morvanta::OverscanKernel;
using morvanta::State;

constexpr int kWidth = 192;
constexpr int kHeight = 128;

cv::Mat ramp() {
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.at<cv::Vec4f>(y, x) = cv::Vec4f(static_cast<float>(x) / kWidth,
                                                  static_cast<float>(y) / kHeight, 0.5f, 1.0f);
        }
    }
    return image;
}

// The gate with its perforations, the vignette inside it, and the grain after it reading its
// mask.
State gateLook() {
    State state = morvanta::test::plainState();
    state.overscan.include = true;
    state.overscan.enabled = true;
    state.vignette_options.include = true;
    state.vignette_options.enabled = true;
    state.vignette_options.exposure.value = -2.0f;
    state.grain_options.include = true;
    state.grain_options.enabled = true;
    state.grain_options.type = 0;
    return state;
}

cv::Mat view(MorvantaProcessor& engine, State state) {
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(3);
    morvanta::film_grain_random().seed(3);
    EXPECT_TRUE(engine.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1},
                                             {kWidth, kHeight}, true));
    return engine.getOutputImage().clone();
}

class GateLayerGraphTest : public ::testing::Test {
protected:
    morvanta::test::ReadyGuard guard;
};

TEST_F(GateLayerGraphTest, OnlyWhatTheLayerFollowsAssemblesItAgain) {
    struct Case {
        const char* name;
        std::function<void(State&)> change;
        bool assembles;
    };
    const Case cases[] = {
        {"vignette exposure", [](State& s) { s.vignette_options.exposure.value = -0.7f; }, false},
        {"vignette off", [](State& s) { s.vignette_options.enabled = false; }, false},
        {"gate scale", [](State& s) { s.overscan.scale.value = 40; }, true},
        {"gate offset", [](State& s) { s.overscan.offset_x.value = 15; }, true},
        {"film compression before the gate",
         [](State& s) {
             s.film_compression.include = true;
             s.film_compression.enabled = true;
         },
         true},
    };
    const State base = gateLook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvantaProcessor engine(ramp(), guard, *morvanta::test::catalogue(),
                                 morvanta::test::queue());
        const cv::Mat before = view(engine, base);
        State changed = base;
        c.change(changed);
        const std::uint64_t layers = OverscanKernel::layers_assembled();
        const cv::Mat after = view(engine, changed);
        const auto& ran = engine.renderGraph()->last_run();
        EXPECT_NE(std::ranges::find(ran, "OverscanKernel"), ran.end());
        EXPECT_EQ(OverscanKernel::layers_assembled(), layers + (c.assembles ? 1 : 0));
        EXPECT_GT(cv::norm(after, before, cv::NORM_INF), 0.0) << "the change changes nothing";

        MorvantaProcessor cold(ramp(), guard, *morvanta::test::catalogue(),
                               morvanta::test::queue());
        EXPECT_EQ(cv::norm(after, view(cold, changed), cv::NORM_INF), 0.0);
    }
}

// A cache that has drawn no gate yet rebuilds for the first one: the render after it still finds
// the layer it placed.
TEST_F(GateLayerGraphTest, AFreshGateCachesFirstLayerIsKeptForTheNextRender) {
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(3);
    MorvantaProcessor engine(ramp(), guard, *morvanta::test::catalogue(), morvanta::test::queue());
    State state = gateLook();
    ASSERT_TRUE(engine.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1},
                                             {kWidth, kHeight}, false));
    state.vignette_options.exposure.value = -0.7f;
    const std::uint64_t layers = OverscanKernel::layers_assembled();
    ASSERT_TRUE(engine.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1},
                                             {kWidth, kHeight}, false));
    EXPECT_EQ(engine.renderGraph()->last_run().front(), "OverscanKernel");
    EXPECT_EQ(OverscanKernel::layers_assembled(), layers);
}

// The editor hands the cache the photo's last state when it opens it, so the gate decodes while
// the photo loads: the first render must draw the gate it would have drawn without, and keep
// its layer for the next.
TEST_F(GateLayerGraphTest, AGateStartedAtOpenIsTheGateTheFirstRenderDraws) {
    State state = gateLook();
    MorvantaProcessor plain(ramp(), guard, *morvanta::test::catalogue(), morvanta::test::queue());
    const cv::Mat expected = view(plain, state);

    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(3);
    morvanta::film_grain_random().seed(3);
    morvanta::processor::start_gate_decode(state);
    MorvantaProcessor opened(ramp(), guard, *morvanta::test::catalogue(), morvanta::test::queue());
    ASSERT_TRUE(opened.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1},
                                             {kWidth, kHeight}, true));
    EXPECT_EQ(cv::norm(opened.getOutputImage(), expected, cv::NORM_INF), 0.0);

    state.vignette_options.exposure.value = -0.7f;
    const std::uint64_t layers = OverscanKernel::layers_assembled();
    ASSERT_TRUE(opened.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1},
                                             {kWidth, kHeight}, false));
    EXPECT_EQ(opened.renderGraph()->last_run().front(), "OverscanKernel");
    EXPECT_EQ(OverscanKernel::layers_assembled(), layers);
}

} // namespace
