// The viewport's render graph on the device: a render that reuses kept stage outputs gives the
// texels of one made from nothing, a change reruns only the stages from the first it reaches,
// the kept outputs stay within their bound, least recently used out, and a render stopped at a
// stage boundary gives nothing.
#include "app/processing_guard.h"
#include "core/states/state.h"
#include "film/effects/grain/grain_random.h"
#include "film/overscan/gates_cache.h"
#include "gpu/kernels/patch_params_cache.h"
#include "gpu/kernels/patch_random.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "pipeline/render_snapshot.h"
#include "pipeline/tiled_processing.h"
#include "platform/core_assets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::State;
using morvanta::processor::RenderGraph;
using morvanta::test::catalogue;
using morvanta::test::queue;

// The view: a 320 x 200 frame shown whole at 160 x 100.
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr int kWidth = 160;
constexpr int kHeight = 100;
constexpr std::size_t kOutputBytes = std::size_t{kWidth} * kHeight * 4 * sizeof(float);

// Gradients with values just outside [0, 1] and some detail for the blurs to work on.
cv::Mat viewSource() {
    cv::Mat image(kHeight, kWidth, CV_32FC4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / (kWidth - 1);
            const float v = static_cast<float>(y) / (kHeight - 1);
            const float detail = (x / 8 + y / 8) % 3 == 0 ? 0.3f : 0.0f;
            image.at<cv::Vec4f>(y, x) =
                cv::Vec4f(u * 1.2f - 0.1f + detail, v, (u + v) * 0.5f, 1.0f);
        }
    }
    return image;
}

// The application's defaults with every effect on; the gate draws its frame, perforations off.
State everyEffect() {
    State state;
    morvanta::make_default_state(state, *morvanta::test::catalogue());
    morvanta::processor::enableEveryEffect(state);
    state.film_breath.include = false;
    state.gate_weave.include = false;
    state.overscan.perforation_mode = 2;
    return state;
}

// Grain, damage patches and the gate's variants draw alike after this.
void seedRandomSources() {
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(17);
    morvanta::film_grain_random().seed(17);
    morvanta::scan_grain_random().seed(17);
    morvanta::impl::patch_random_engine().seed(17);
    morvanta::impl::count_random_engine().seed(17);
}

// One viewport render of the whole frame; empty when nothing was rendered.
cv::Mat view(MorvantaProcessor& engine, State state, const std::function<bool()>& stop = {}) {
    seedRandomSources();
    engine.filmProcessViewported(state, {kFrameWidth, kFrameHeight}, {0, 0, 1, 1},
                                 {kWidth, kHeight}, true, stop);
    return engine.getOutputImage().clone();
}

cv::Mat fresh(ProcessingGuard& guard, const State& state) {
    MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
    return view(engine, state);
}

const std::vector<std::string>& ran(const MorvantaProcessor& engine) {
    return engine.renderGraph()->last_run();
}

// A worker thread's snapshot of the test catalogue whose stage bound is `bytes`, as the renderer
// captures it from the settings.
RenderSnapshot bounded(std::size_t bytes) {
    RenderSnapshot snapshot;
    snapshot.filmProfiles = catalogue()->has_film_profiles();
    snapshot.containerDir = catalogue()->container_dir();
    snapshot.filmLutsCacheDir = catalogue()->film_luts_cache_dir();
    snapshot.stageCacheBytes = bytes;
    return snapshot;
}

class RenderGraphTest : public ::testing::Test {
protected:
    morvanta::test::ReadyGuard guard;
};

struct Change {
    const char* name;
    std::function<void(State&)> apply;
    // The first stage a render after the change runs.
    std::string first;
};

void halationPower(State& s) {
    s.halation_options.power.value = 95.0f;
}
// The mixer is then left as it was made, as in a chain made anew.
void glowsOff(State& s) {
    s.halation_options.enabled = false;
    s.bloom_options.enabled = false;
}
// With the gate on, the gate draws the vignette.
void vignetteExposure(State& s) {
    s.vignette_options.exposure.value = 0.6f;
}
void printExposure(State& s) {
    s.print_options.exposure = 0.5f;
}

// Single-record changes, early to late, each after a render of the unchanged look; the look has
// no grain but for the row that switches it on, since grain is the costliest stage.
TEST_F(RenderGraphTest, AKeptRenderGivesTheTexelsOfAFreshOne) {
    const std::vector<Change> changes = {
        {"white balance", [](State& s) { s.input.wb.temperature.value = 40.0f; }, ""},
        {"halation power", halationPower, ""},
        {"both glows off", glowsOff, ""},
        {"vignette exposure", vignetteExposure, ""},
        {"gate off", [](State& s) { s.overscan.enabled = false; }, ""},
        {"grain on", [](State& s) { s.grain_options.enabled = true; }, ""},
        {"print exposure", printExposure, ""},
        {"output opacity", [](State& s) { s.output.opacity.value = 60.0f; }, ""},
    };
    State base = everyEffect();
    base.grain_options.enabled = false;
    MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
    const cv::Mat first = view(engine, base);
    ASSERT_EQ(first.size(), cv::Size(kWidth, kHeight));
    ASSERT_EQ(cv::norm(first, fresh(guard, base), cv::NORM_INF), 0.0);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        State changed = base;
        change.apply(changed);
        view(engine, base);
        const cv::Mat kept = view(engine, changed);
        ASSERT_EQ(kept.size(), cv::Size(kWidth, kHeight));
        EXPECT_EQ(cv::norm(kept, fresh(guard, changed), cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(kept, first, cv::NORM_INF), 0.0) << "the change changes nothing";
    }
}

TEST_F(RenderGraphTest, AChangeRerunsTheStagesFromTheFirstItReaches) {
    State base = everyEffect();
    base.grain_options.enabled = false;
    MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
    view(engine, base);
    const std::vector<std::string> all = ran(engine);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "Post Filter");
    const std::vector<Change> changes = {
        {"film compression", [](State& s) { s.film_compression.impact.value = 20.0f; },
         "FilmCompression"},
        {"halation power", halationPower, "HalationBloomMixer"},
        {"both glows off", glowsOff, "HalationBloomMixer"},
        {"vignette exposure", vignetteExposure, "OverscanKernel"},
        {"print exposure", printExposure, "FilmPrintKernel"},
        {"vignette off", [](State& s) { s.vignette_options.enabled = false; }, "OverscanKernel"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        State changed = base;
        change.apply(changed);
        view(engine, base);
        view(engine, changed);
        const auto from = std::ranges::find(all, change.first);
        ASSERT_NE(from, all.end());
        // Only the stages from the changed one on, each once; the rest of the chain is kept.
        EXPECT_EQ(ran(engine), std::vector<std::string>(from, all.end()));
        // Back to the look before: everything is kept.
        view(engine, base);
        EXPECT_TRUE(ran(engine).empty());
    }
    // A change of the input reaches the first stage: the whole chain runs.
    State early = base;
    early.input.wb.temperature.value = -30.0f;
    view(engine, early);
    EXPECT_EQ(ran(engine), all);
}

// Film compression then the vignette, nothing after: two kept outputs per look.
State twoStages() {
    State state = morvanta::test::plainState();
    state.film_compression.include = true;
    state.film_compression.enabled = true;
    state.vignette_options.include = true;
    state.vignette_options.enabled = true;
    return state;
}

State vignetteAt(float exposure) {
    State state = twoStages();
    state.vignette_options.exposure.value = exposure;
    return state;
}

TEST_F(RenderGraphTest, TheBoundDropsTheLeastRecentlyUsedAndIsNeverExceeded) {
    MorvantaProcessor engine(viewSource(), guard, bounded(3 * kOutputBytes), queue());
    const std::vector<std::string> both = {"FilmCompression", "VignetteKernel"};
    const std::vector<std::string> late = {"VignetteKernel"};
    const struct {
        float exposure;
        std::vector<std::string> ran;
        std::size_t kept;
    } rows[] = {
        {0.2f, both, 2},
        // The compressed picture is used again, so it outlives the older vignette output.
        {0.4f, late, 3},
        {0.6f, late, 3},
        {0.2f, late, 3},
        {0.6f, {}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exposure);
        const cv::Mat kept = view(engine, vignetteAt(row.exposure));
        EXPECT_EQ(ran(engine), row.ran);
        EXPECT_EQ(engine.renderGraph()->kept_count(), row.kept);
        EXPECT_LE(engine.renderGraph()->kept_bytes(), 3 * kOutputBytes);
        EXPECT_EQ(cv::norm(kept, fresh(guard, vignetteAt(row.exposure)), cv::NORM_INF), 0.0);
    }
}

TEST_F(RenderGraphTest, ABoundBelowOneOutputKeepsNothingAndStillRenders) {
    MorvantaProcessor engine(viewSource(), guard, bounded(kOutputBytes - 1), queue());
    for (int run = 0; run < 2; ++run) {
        const cv::Mat output = view(engine, twoStages());
        EXPECT_EQ(ran(engine).size(), 2u);
        EXPECT_EQ(engine.renderGraph()->kept_bytes(), 0u);
        EXPECT_EQ(cv::norm(output, fresh(guard, twoStages()), cv::NORM_INF), 0.0);
    }
}

// The view's engines share one graph and take each request's snapshot: the graph keeps what the
// latest allows, and keeps nothing over it from before.
TEST_F(RenderGraphTest, TheGraphFollowsTheBoundOfTheLatestSnapshot) {
    MorvantaProcessor engine(viewSource(), guard, bounded(3 * kOutputBytes), queue());
    view(engine, twoStages());
    EXPECT_EQ(engine.renderGraph()->kept_count(), 2u);
    engine.useSnapshot(bounded(kOutputBytes));
    const cv::Mat output = view(engine, vignetteAt(0.4f));
    EXPECT_EQ(engine.renderGraph()->kept_count(), 1u);
    EXPECT_LE(engine.renderGraph()->kept_bytes(), kOutputBytes);
    EXPECT_EQ(cv::norm(output, fresh(guard, vignetteAt(0.4f)), cv::NORM_INF), 0.0);
}

TEST_F(RenderGraphTest, AStoppedRenderGivesNothingAndKeepsWhatItFinished) {
    MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
    int asked = 0;
    // Yes from the second boundary on: the first stage runs, the second does not.
    const auto stopAfterOne = [&asked] { return ++asked > 1; };
    State state = twoStages();
    EXPECT_FALSE(engine.filmProcessViewported(state, {kFrameWidth, kFrameHeight}, {0, 0, 1, 1},
                                              {kWidth, kHeight}, true, stopAfterOne));
    EXPECT_TRUE(engine.getOutputImage().empty());
    EXPECT_EQ(ran(engine), std::vector<std::string>{"FilmCompression"});

    // A render stopped before its first stage gives nothing either, and an earlier output is
    // not left to be read in its place.
    view(engine, twoStages());
    ASSERT_FALSE(engine.getOutputImage().empty());
    EXPECT_TRUE(view(engine, vignetteAt(0.7f), [] { return true; }).empty());
    EXPECT_TRUE(ran(engine).empty());

    // The next render goes on from what the stopped one finished.
    const cv::Mat output = view(engine, vignetteAt(0.7f));
    EXPECT_EQ(ran(engine), std::vector<std::string>{"VignetteKernel"});
    EXPECT_EQ(cv::norm(output, fresh(guard, vignetteAt(0.7f)), cv::NORM_INF), 0.0);
}

// The device runs each stage while the next is enqueued: a render stopped at any boundary still
// finishes and keeps the stage that was running, and the next render goes on after it.
TEST_F(RenderGraphTest, AStopAtAnyBoundaryKeepsTheStagesEnqueuedBeforeIt) {
    State state = twoStages();
    state.output.include = true;
    state.output.opacity.value = 60.0f;
    const std::vector<std::string> chain = {"FilmCompression", "VignetteKernel", "Post Filter"};
    const cv::Mat expected = fresh(guard, state);
    for (std::size_t boundary = 1; boundary < chain.size(); ++boundary) {
        SCOPED_TRACE(boundary);
        MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
        std::size_t asked = 0;
        EXPECT_TRUE(view(engine, state, [&] { return ++asked > boundary; }).empty());
        const auto stop = chain.begin() + static_cast<std::ptrdiff_t>(boundary);
        EXPECT_EQ(ran(engine), std::vector<std::string>(chain.begin(), stop));
        EXPECT_EQ(engine.renderGraph()->kept_count(), boundary);
        const cv::Mat output = view(engine, state);
        EXPECT_EQ(ran(engine), std::vector<std::string>(stop, chain.end()));
        EXPECT_EQ(cv::norm(output, expected, cv::NORM_INF), 0.0);
    }
}

// One render of the whole frame that leaves the random sources as they are.
cv::Mat drawn(MorvantaProcessor& engine, const State& state) {
    State copy = state;
    engine.filmProcessViewported(copy, {kFrameWidth, kFrameHeight}, {0, 0, 1, 1}, {kWidth, kHeight},
                                 true);
    return engine.getOutputImage().clone();
}

// A change of what one stage follows: a record of the State or an input from outside it.
struct Follow {
    const char* name;
    morvanta::effects::Depends changes;
    std::function<void(State&)> apply;
    // Whether the look shows the change (the others may leave the picture alone).
    bool shows = false;
    // A stage that must run again (what an outside input changes need not show on this frame).
    std::string reruns = {};
};

// Each record and each outside input, changed after a render: the kept graph then draws what a
// graph made for the changed look draws. The table must name every one of them, so that a record
// added to the State, or an input a stage starts to read, is swept too.
TEST_F(RenderGraphTest, EveryRecordAndOutsideInputReachesTheKeptGraph) {
    namespace fx = morvanta::effects;
    using fx::Outside;
    using fx::Record;
    const std::string container = morvanta::test::catalogue()->container_dir();
    ASSERT_FALSE(container.empty());
    const std::filesystem::path package =
        std::filesystem::path(container) / "render-graph-sweep-package.bin";
    const auto write = [&](const std::string& bytes) {
        std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
    };
    const std::vector<Follow> follows = {
        {"input", Record::input, [](State& s) { s.input.wb.temperature.value = 40.0f; }, true},
        {"film", Record::film, [](State& s) { s.film.enabled = false; }},
        {"expand", Record::expand, [](State& s) { s.expand.enabled = false; }},
        {"print", Record::print_options, printExposure, true},
        {"grain", Record::grain_options, [](State& s) { s.grain_options.enabled = true; }, true},
        {"bloom", Record::bloom_options, [](State& s) { s.bloom_options.enabled = false; }},
        {"halation", Record::halation_options, halationPower, true},
        {"vignette", Record::vignette_options, vignetteExposure, true},
        {"film breath", Record::film_breath, [](State& s) { s.film_breath.enabled = true; }},
        {"gate weave", Record::gate_weave, [](State& s) { s.gate_weave.enabled = true; }},
        {"output", Record::output, [](State& s) { s.output.opacity.value = 60.0f; }, true},
        {"export", Record::export_options,
         [](State& s) { s.export_options.grain = !s.export_options.grain; }},
        {"film compression", Record::film_compression,
         [](State& s) { s.film_compression.enabled = false; }},
        {"damage", Record::film_damage, [](State& s) { s.film_damage.opacity.value = 50.0f; }},
        {"gate", Record::overscan, [](State& s) { s.overscan.enabled = false; }, true},
        // The damage panel's "Refresh".
        {"frozen damage", Outside::FrozenDamage,
         [](State&) {
             morvanta::impl::patch_params_cache::clear(morvanta::get_patch_params_cache());
         },
         false, "FilmDamageKernel"},
        // Another look's render makes the gate cache draw its variants anew.
        {"gate variant", Outside::GateVariant,
         [](State& s) {
             morvanta::states::Overscan other = s.overscan;
             other.exposure += 2.0f;
             morvanta::impl::gates_cache_instance()->set_state(other);
         },
         false, "OverscanKernel"},
        {"profile packages", Outside::ProfilePackages,
         [&](State&) { write("a longer second package"); }, false, "FilmProfileKernel"},
    };
    fx::Depends swept;
    for (const Follow& follow : follows) {
        swept = swept | follow.changes;
    }
    EXPECT_EQ(swept.records, (std::uint32_t{1} << fx::kRecordCount) - 1);
    EXPECT_EQ(swept.outside, (std::uint32_t{1} << fx::kOutsideCount) - 1);

    State base = everyEffect();
    base.grain_options.enabled = false;
    base.film_damage.enabled = true;
    base.film_damage.freeze = true;
    for (morvanta::states::PatchState kind : base.film_damage.damage_types()) {
        // Enough of each kind, at its largest, to show on a frame this small.
        kind.enabled = true;
        kind.amount.value = 24.0f;
        kind.scale.value = kind.scale.max;
        base.film_damage.set_damage_type(kind);
    }
    // Stored paths start with their separator.
    base.film.profile.local_path = "/" + package.filename().string();
    for (const Follow& follow : follows) {
        SCOPED_TRACE(follow.name);
        write("first");
        seedRandomSources();
        morvanta::impl::patch_params_cache::clear(morvanta::get_patch_params_cache());
        MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
        const cv::Mat before = drawn(engine, base);
        State changed = base;
        follow.apply(changed);
        const cv::Mat kept = drawn(engine, changed);
        if (!follow.reruns.empty()) {
            EXPECT_NE(std::ranges::find(ran(engine), follow.reruns), ran(engine).end());
        }
        MorvantaProcessor made(viewSource(), guard, *catalogue(), queue());
        const cv::Mat anew = drawn(made, changed);
        ASSERT_EQ(kept.size(), cv::Size(kWidth, kHeight));
        EXPECT_EQ(cv::norm(kept, anew, cv::NORM_INF), 0.0);
        if (follow.shows) {
            EXPECT_GT(cv::norm(kept, before, cv::NORM_INF), 0.0) << "the change changes nothing";
        }
    }
    std::filesystem::remove(package);
}

// A package the updater replaced under the same name is another profile: the stages that read
// it run again although the State is the same.
TEST_F(RenderGraphTest, AReplacedProfilePackageRunsItsStagesAgain) {
    const std::string container = morvanta::test::catalogue()->container_dir();
    ASSERT_FALSE(container.empty());
    const std::filesystem::path package =
        std::filesystem::path(container) / "render-graph-test-package.bin";
    const auto write = [&](const std::string& bytes) {
        std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
    };
    write("first");
    State state = twoStages();
    state.film.include = true;
    state.film.enabled = true;
    // Stored paths start with their separator.
    state.film.profile.local_path = "/" + package.filename().string();
    MorvantaProcessor engine(viewSource(), guard, *catalogue(), queue());
    view(engine, state);
    view(engine, state);
    EXPECT_TRUE(ran(engine).empty());
    write("a longer second");
    view(engine, state);
    EXPECT_NE(std::ranges::find(ran(engine), "FilmProfileKernel"), ran(engine).end());
    EXPECT_EQ(std::ranges::find(ran(engine), "FilmCompression"), ran(engine).end());
    std::filesystem::remove(package);
}

} // namespace

namespace {

std::shared_ptr<morvanta::TextureHolder> frameTexture(const cv::Mat* pixels) {
    morvanta::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = morvanta::TextureDesc::PixelFormat::rgba32float;
    desc.type = morvanta::TextureDesc::Type::texture2D;
    return morvanta::TextureHolder::Make(queue(), desc, pixels ? pixels->ptr<float>() : nullptr);
}

} // namespace

// A whole frame renders once: a stage that has run must let go of what it read, or a 24 MP frame
// holds one plane per stage until the render ends.
TEST_F(RenderGraphTest, AGraphThatKeepsNothingHoldsNoTextureOfItsRender) {
    const State state = everyEffect();
    const cv::Mat pixels = viewSource();
    RenderGraph graph(queue(), "", RenderGraph::Keeps::Nothing);
    std::vector<std::vector<float>> outputs;
    for (int run = 0; run < 2; ++run) {
        auto source = frameTexture(&pixels);
        const auto destination = frameTexture(nullptr);
        const std::weak_ptr<morvanta::TextureHolder> read = source;
        seedRandomSources();
        ASSERT_EQ(graph.render(state, source, "frame", nullptr, {}, destination), destination);
        outputs.push_back(morvanta::test::contents(destination));
        source.reset();
        EXPECT_TRUE(read.expired()) << "run " << run << ": a stage still holds the frame it read";
        EXPECT_EQ(graph.kept_count(), 0u);
    }
    // Its stages are made anew for the next render, which draws the same texels.
    EXPECT_EQ(outputs[0], outputs[1]);
}
