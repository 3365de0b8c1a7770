// A test effect added by the steps of film/effects/README.md alone (its kernel class, its row, its
// line in the list): it runs in the chain at its place, the render graph keeps its output under
// the records it depends on, and a row naming an unknown record stops the chain being made.
#include "app/processing_guard.h"
#include "core/states/state.h"
#include "film/effects/effects.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "tests/film/effects/recipe/desaturate_row.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fx = morvanta::effects;
using morvanta::State;

constexpr int kWidth = 64;
constexpr int kHeight = 40;

// Colours far from grey, so that a pull towards it shows.
cv::Mat colourful() {
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / (kWidth - 1);
            const float v = static_cast<float>(y) / (kHeight - 1);
            image.at<cv::Vec4f>(y, x) = cv::Vec4f(u, 1.0f - u, v, 1.0f);
        }
    }
    return image;
}

// The chain's own stages off: what runs is the test effect and the output chain's blend.
State look(int resolution) {
    State state = morvanta::test::plainState();
    state.output.include = true;
    state.export_options.resolution = resolution;
    return state;
}

cv::Mat view(MorvantaProcessor& engine, State state) {
    engine.filmProcessViewported(state, {kWidth, kHeight}, {0, 0, 1, 1}, {kWidth, kHeight}, true);
    return engine.getOutputImage().clone();
}

cv::Mat fresh(ProcessingGuard& guard, const State& state) {
    MorvantaProcessor engine(colourful(), guard, *morvanta::test::catalogue(),
                             morvanta::test::queue());
    return view(engine, state);
}

// How far the colours are from grey, summed over the picture.
double spread(const cv::Mat& image) {
    double sum = 0.0;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec4f& c = image.at<cv::Vec4f>(y, x);
            sum += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
        }
    }
    return sum;
}

class Recipe : public ::testing::Test {
protected:
    morvanta::test::ReadyGuard guard;
};

TEST_F(Recipe, TheRowRunsInTheChainAtItsPlace) {
    const auto chain = fx::chain();
    const auto at = [&](std::string_view name) {
        return std::ranges::find(chain, name, &fx::Effect::name) - chain.begin();
    };
    ASSERT_LT(at("DesaturateKernel"), std::ssize(chain));
    EXPECT_EQ(at("DesaturateKernel"), at("FilmSaturationKernel") + 1);
    EXPECT_EQ(at("output transform"), at("DesaturateKernel") + 1);

    MorvantaProcessor engine(colourful(), guard, *morvanta::test::catalogue(),
                             morvanta::test::queue());
    const cv::Mat untouched = view(engine, look(1));
    const cv::Mat pulled = view(engine, look(2));
    EXPECT_EQ(engine.renderGraph()->last_run(),
              (std::vector<std::string>{"DesaturateKernel", "Post Filter"}));
    ASSERT_GT(spread(untouched), 0.0);
    EXPECT_LT(spread(pulled), 0.5 * spread(untouched));
}

// After a render of the unchanged look, one change: the stages it reruns, and the kept graph's
// picture against one made for the changed look.
TEST_F(Recipe, ItsOutputIsKeptUnderTheRecordsItDependsOn) {
    const struct {
        const char* what;
        std::function<void(State&)> change;
        std::vector<std::string> reruns;
    } changes[] = {
        {"its record",
         [](State& s) { s.export_options.resolution = 4; },
         {"DesaturateKernel", "Post Filter"}},
        {"a field of its record its kernel ignores",
         [](State& s) { s.export_options.grain = !s.export_options.grain; },
         {"DesaturateKernel", "Post Filter"}},
        {"a record of the output chain after it",
         [](State& s) { s.output.opacity.value = 60.0f; },
         {"Post Filter"}},
        {"a record only stages left out read",
         [](State& s) { s.film.enabled = !s.film.enabled; },
         {}},
    };
    for (const auto& row : changes) {
        SCOPED_TRACE(row.what);
        MorvantaProcessor engine(colourful(), guard, *morvanta::test::catalogue(),
                                 morvanta::test::queue());
        view(engine, look(2));
        State changed = look(2);
        row.change(changed);
        const cv::Mat kept = view(engine, changed);
        EXPECT_EQ(engine.renderGraph()->last_run(), row.reruns);
        EXPECT_EQ(cv::norm(kept, fresh(guard, changed), cv::NORM_INF), 0.0);
    }
}

TEST_F(Recipe, ARowNamingAnUnknownRecordStopsTheChain) {
    const auto unknownRecord = static_cast<fx::Record>(fx::kRecordCount);
    const auto unknownOutside = static_cast<fx::Outside>(fx::kOutsideCount);
    const struct {
        const char* what;
        std::function<void(fx::Effect&)> name;
    } rows[] = {
        {"as its record", [&](fx::Effect& e) { e.record = unknownRecord; }},
        {"in its depends", [&](fx::Effect& e) { e.depends = e.depends | unknownRecord; }},
        {"in what it is made from", [&](fx::Effect& e) { e.made_from = unknownRecord; }},
        {"an outside input", [&](fx::Effect& e) { e.depends = e.depends | unknownOutside; }},
    };
    EXPECT_NO_THROW(fx::chain_of({fx::desaturate_row()}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fx::Effect effect = fx::desaturate_row();
        row.name(effect);
        try {
            fx::chain_of({effect});
            ADD_FAILURE() << "made a chain of it";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("DesaturateKernel"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
