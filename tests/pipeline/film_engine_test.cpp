// The film filter, its chains and the engine on the device: which kernels a State builds and
// switches, that every run starts from the uploaded image, and how failures end a run.
#include "app/processing_guard.h"
#include "core/states/json.h"
#include "film/effects/damage/film_damage_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/overscan_mask.h"
#include "gpu/opencl/cl_texture_holder.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_base.h"
#include "pipeline/film_filter.h"
#include "pipeline/film_post.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/stream_input.h"
#include "pipeline/tiled_processing.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/log_capture.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using morvanta::State;
using morvanta::test::countOf;
using morvanta::test::LogCapture;

using morvanta::test::catalogue;
using morvanta::test::queue;

// Values from below 0 to above 1, different per channel, alpha 1.
cv::Mat ramp(int width, int height) {
    cv::Mat image(height, width, CV_32FC4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width - 1);
            const float v = static_cast<float>(y) / static_cast<float>(height - 1);
            image.at<cv::Vec4f>(y, x) = cv::Vec4f(u * 1.2f - 0.1f, v, (u + v) * 0.5f, 1.0f);
        }
    }
    return image;
}

State noIncludes() {
    return morvanta::test::plainState();
}

// The application's include flags: everything but film breath and gate weave.
State defaultIncludes() {
    State state;
    state.film_breath.include = false;
    state.gate_weave.include = false;
    return state;
}

// A look of pixel-local kernels only, so tiles and the whole frame must agree.
State pixelLocal() {
    State state = defaultIncludes();
    state.input.ca_reduction.include = false;
    state.grain_options.include = false;
    state.vignette_options.include = false;
    return state;
}

const std::shared_ptr<morvanta::Kernel>& item(const morvanta::processor::FilmChain& chain,
                                              const std::string& name) {
    static const std::shared_ptr<morvanta::Kernel> none;
    for (const auto& entry : chain.items()) {
        if (entry.name == name) {
            return entry.kernel;
        }
    }
    return none;
}

class FilmEngine : public ::testing::Test {
protected:
    cv::Mat render(const cv::Mat& image, State state) {
        MorvantaProcessor engine(image.clone(), guard, *catalogue(), queue());
        engine.filmProcess(state, true);
        return engine.getOutputImage().clone();
    }

    morvanta::test::ReadyGuard guard;
};

TEST(StreamInput, LookupsAndThePassThroughInput) {
    morvanta::processor::ps::StreamInput inputs;
    EXPECT_EQ(inputs.get(0).id, "by_pass");
    EXPECT_EQ(inputs.get(0).name, "By Pass");
    EXPECT_EQ(inputs.get(1).id, "rec_709_g22");
    EXPECT_EQ(inputs.get(static_cast<std::size_t>(-1)).id, "rec_709_g22");
    EXPECT_EQ(inputs.index_of_id("rec_709_g22"), -1);
    EXPECT_EQ(inputs.index_of_id("by_pass"), 0);
    EXPECT_EQ(inputs.index_of_name("By Pass"), 0);
    EXPECT_EQ(inputs.index_of_name("by pass"), -1);
    EXPECT_FALSE(inputs.add_input(morvanta::states::ColorSpace::pass_through()));
    EXPECT_EQ(inputs.size(), 1u);
    const auto desc = morvanta::processor::make_default_stream_input_desc();
    EXPECT_EQ(desc.id, "rec_709_g22");
    EXPECT_EQ(desc.name, "Rec.709");
}

TEST_F(FilmEngine, DefaultIncludesBuildTheChainsInOrder) {
    const morvanta::processor::Base base(queue(), defaultIncludes(), nullptr, nullptr, false, "");
    const morvanta::processor::Post post(queue(), defaultIncludes(), nullptr, nullptr, nullptr,
                                         false, "");
    EXPECT_EQ(base.get_name(), "Base Filter");
    EXPECT_EQ(post.get_name(), "Post Filter");
    EXPECT_EQ(base.names(), (std::vector<std::string>{"input transform",
                                                      "SourceBoost",
                                                      "CameraProfileKernel",
                                                      "CAReductionKernel",
                                                      "WBKernel",
                                                      "FilmCompression",
                                                      "HalationBloomMixer",
                                                      "VignetteKernel",
                                                      "OverscanKernel",
                                                      "FilmGrainKernel",
                                                      "ScanGrainKernel",
                                                      "FilmPrintKernel",
                                                      "FilmNormalizeKernel",
                                                      "FilmProfileKernel",
                                                      "FilmPrintProfileKernel",
                                                      "print-log transform",
                                                      "FilmExpandKernel",
                                                      "ColorHeadKernel",
                                                      "FilmDamageKernel",
                                                      "FilmSaturationKernel",
                                                      "output transform"}));
    EXPECT_EQ(post.names(), (std::vector<std::string>{"OutputBlendKernel", "decode transform",
                                                      "FalseColorsKernel", "ClippingColorsKernel",
                                                      "encode transform"}));
}

TEST_F(FilmEngine, IncludeFlagsChooseTheKernels) {
    // From nothing included, the change and the chain it builds.
    struct Row {
        const char* name;
        std::function<void(State&)> change;
        std::vector<std::string> chain;
    };
    const Row rows[] = {
        {"nothing included", [](State&) {}, {}},
        {"camera without input",
         [](State& s) { s.input.camera.include = true; },
         {"input transform", "output transform"}},
        {"input without camera",
         [](State& s) {
             s.input.include = true;
             s.input.ca_reduction.include = true;
         },
         {"input transform", "CAReductionKernel", "WBKernel", "output transform"}},
        {"film breath keeps the print end",
         [](State& s) { s.film_breath.include = true; },
         {"ColorHeadKernel", "FilmSaturationKernel"}},
        {"print without its media",
         [](State& s) { s.print_options.include = true; },
         {"FilmPrintKernel", "FilmSaturationKernel"}},
        {"halation alone", [](State& s) { s.halation_options.include = true; }, {"HalationKernel"}},
        {"bloom alone", [](State& s) { s.bloom_options.include = true; }, {"FilmBloomKernel"}},
        {"the gate after the vignette, damage after the colour head",
         [](State& s) {
             s.overscan.include = true;
             s.film_damage.include = true;
             s.vignette_options.include = true;
             s.halation_options.include = true;
             s.print_options.color_head.include = true;
         },
         {"HalationKernel", "VignetteKernel", "OverscanKernel", "ColorHeadKernel",
          "FilmDamageKernel"}},
        {"the gate without a vignette",
         [](State& s) { s.overscan.include = true; },
         {"OverscanKernel"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        State state = noIncludes();
        row.change(state);
        morvanta::processor::Base base(queue(), state, nullptr, nullptr, false, "");
        EXPECT_EQ(base.names(), row.chain);
    }

    const Row postRows[] = {
        {"nothing included", [](State&) {}, {}},
        {"gate weave after the blend",
         [](State& s) {
             s.output.include = true;
             s.gate_weave.include = true;
         },
         {"OutputBlendKernel", "GateWeaveKernel"}},
        {"overlays without an input space to decode",
         [](State& s) {
             s.output.false_colors.include = true;
             s.output.clipping_colors.include = true;
         },
         {"FalseColorsKernel", "ClippingColorsKernel"}},
        {"the camera alone is enough for the pair",
         [](State& s) {
             s.input.camera.include = true;
             s.output.clipping_colors.include = true;
         },
         {"decode transform", "ClippingColorsKernel", "encode transform"}},
    };
    for (const auto& row : postRows) {
        SCOPED_TRACE(row.name);
        State state = noIncludes();
        row.change(state);
        morvanta::processor::Post post(queue(), state, nullptr, nullptr, nullptr, false, "");
        EXPECT_EQ(post.names(), row.chain);
    }
}

TEST_F(FilmEngine, PostSwitchesTheOverlaysAndTheirTransformPair) {
    const struct {
        bool false_colors;
        bool clipping;
        bool weave;
    } rows[] = {
        {false, false, false}, {true, false, true}, {false, true, false}, {true, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.false_colors << row.clipping << row.weave);
        State state = defaultIncludes();
        state.gate_weave.include = true;
        state.gate_weave.enabled = row.weave;
        state.output.false_colors.enabled = row.false_colors;
        state.output.clipping_colors.enabled = row.clipping;
        morvanta::processor::Post post(queue(), state, nullptr, nullptr, nullptr, false, "");
        post.update(state);
        const bool overlay = row.false_colors || row.clipping;
        EXPECT_EQ(post.is_enabled("decode transform"), overlay);
        EXPECT_EQ(post.is_enabled("encode transform"), overlay);
        EXPECT_EQ(post.is_enabled("FalseColorsKernel"), row.false_colors);
        EXPECT_EQ(post.is_enabled("ClippingColorsKernel"), row.clipping);
        EXPECT_EQ(post.is_enabled("GateWeaveKernel"), row.weave);
        EXPECT_TRUE(post.is_enabled("OutputBlendKernel"));
    }
    // An overlay that is switched on but not built leaves the pair off.
    State state = defaultIncludes();
    state.output.false_colors.include = false;
    state.output.false_colors.enabled = true;
    morvanta::processor::Post post(queue(), state, nullptr, nullptr, nullptr, false, "");
    post.update(state);
    EXPECT_FALSE(post.is_enabled("decode transform"));
    EXPECT_FALSE(post.is_enabled("encode transform"));
}

TEST_F(FilmEngine, TheClippingViewUsesTheThresholdsOfTheState) {
    // Luma 3/255 is at or below the low threshold 5/255, 252/255 at or above 250/255, 0.5 neither.
    cv::Mat input(1, 3, CV_32FC4);
    input.at<cv::Vec4f>(0, 0) = cv::Vec4f(3 / 255.f, 3 / 255.f, 3 / 255.f, 1);
    input.at<cv::Vec4f>(0, 1) = cv::Vec4f(0.5f, 0.5f, 0.5f, 1);
    input.at<cv::Vec4f>(0, 2) = cv::Vec4f(252 / 255.f, 252 / 255.f, 252 / 255.f, 1);
    State state = noIncludes();
    state.output.clipping_colors.include = true;
    state.output.clipping_colors.enabled = true;
    const cv::Mat output = render(input, state);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(output.at<cv::Vec4f>(0, 0), cv::Vec4f(0, 0, 1, 1));
    EXPECT_EQ(output.at<cv::Vec4f>(0, 1), input.at<cv::Vec4f>(0, 1));
    EXPECT_EQ(output.at<cv::Vec4f>(0, 2), cv::Vec4f(1, 0, 0, 1));
}

TEST_F(FilmEngine, TheHalationBloomMixerKeepsItsSwitchWhileBothEffectsAreOff) {
    State state = defaultIncludes();
    state.halation_options.enabled = false;
    state.bloom_options.enabled = false;
    morvanta::processor::Base base(queue(), state, nullptr, nullptr, false, "");
    base.update(state);
    EXPECT_TRUE(base.is_enabled("HalationBloomMixer"));
    EXPECT_FALSE(base.is_enabled("HalationKernel"));

    state.halation_options.include = true;
    state.bloom_options.include = false;
    morvanta::processor::Base alone(queue(), state, nullptr, nullptr, false, "");
    alone.update(state);
    EXPECT_FALSE(alone.is_enabled("HalationKernel"));
    state.halation_options.enabled = true;
    alone.update(state);
    EXPECT_TRUE(alone.is_enabled("HalationKernel"));
}

TEST_F(FilmEngine, UpdateSwitchesByTheEnabledFlags) {
    State state = defaultIncludes();
    state.input.space_active = true;
    state.output.space_active = true;
    const auto switches = [](const State& s) {
        morvanta::processor::Base base(queue(), s, nullptr, nullptr, false, "");
        base.update(s);
        return base;
    };
    // Nothing on and the input already in the reference space: no conversion either way.
    State idle = state;
    idle.input.ca_reduction.enabled = false;
    idle.expand.enabled = false;
    idle.print_options.enabled = false;
    idle.print_options.color_head.enabled = false;
    idle.film.enabled = false;
    idle.grain_options.enabled = false;
    idle.bloom_options.enabled = false;
    idle.halation_options.enabled = false;
    idle.vignette_options.enabled = false;
    idle.input.space = idle.input.reference_space;
    {
        const auto base = switches(idle);
        EXPECT_FALSE(base.is_enabled("input transform"));
        EXPECT_FALSE(base.is_enabled("output transform"));
    }
    // Another input space makes the chain convert even with every effect off.
    idle.input.space = morvanta::states::ColorSpace::pass_through();
    {
        const auto base = switches(idle);
        EXPECT_TRUE(base.is_enabled("input transform"));
        EXPECT_TRUE(base.is_enabled("output transform"));
    }

    const struct {
        const char* media;
        bool normalize;
        bool film;
        bool print;
        bool runs;
    } normalisation[] = {
        {"linear", false, true, false, true}, {"linear", true, false, true, false},
        {"paper", true, false, true, true},   {"paper", false, true, true, false},
        {"paper", true, false, false, false},
    };
    for (const auto& row : normalisation) {
        SCOPED_TRACE(testing::Message() << row.media << row.normalize << row.film << row.print);
        State s = state;
        s.print_options.print_media.profile.id = row.media;
        s.film.profile.normalize = row.normalize;
        s.film.enabled = row.film;
        s.print_options.enabled = row.print;
        const auto base = switches(s);
        EXPECT_EQ(base.is_enabled("FilmNormalizeKernel"), row.runs);
        EXPECT_EQ(base.is_enabled("FilmProfileKernel"), row.film);
    }

    State printing = state;
    printing.print_options.enabled = true;
    printing.print_options.cineon_print_space = true;
    printing.print_options.print_media.profile.is_exist = false;
    printing.print_options.color_head.enabled = false;
    printing.input.camera.enabled = true;
    printing.input.space.type = MVNT_ColorSpace;
    const auto base = switches(printing);
    EXPECT_TRUE(base.is_enabled("print-log transform"));
    EXPECT_FALSE(base.is_enabled("FilmPrintProfileKernel"));
    EXPECT_FALSE(base.is_enabled("ColorHeadKernel"));
    EXPECT_FALSE(base.is_enabled("CameraProfileKernel"));
}

TEST_F(FilmEngine, GrainTypeAndOverscanChooseTheTextureKernels) {
    const struct {
        int type;
        bool overscan;
        bool grain;
        bool scan;
        bool vignette;
    } rows[] = {
        {0, false, true, false, true},  {1, false, false, true, true},
        {2, false, false, false, true}, {0, true, true, false, false},
        {1, true, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.overscan);
        State state = defaultIncludes();
        state.grain_options.enabled = true;
        state.grain_options.type = row.type;
        state.vignette_options.enabled = true;
        state.halation_options.enabled = true;
        state.film_damage.enabled = true;
        state.overscan.enabled = row.overscan;
        morvanta::processor::Base base(queue(), state, nullptr, nullptr, false, "");
        const auto viewport = std::make_shared<morvanta::ViewPortHolder>(
            morvanta::ViewPortHolder::Pair{0, 0}, morvanta::ViewPortHolder::Pair{1, 1},
            morvanta::ViewPortHolder::Pair{8, 8}, morvanta::ViewPortHolder::Pair{8, 8});
        base.set_viewport_holder(viewport);
        base.update(state);
        EXPECT_EQ(base.is_enabled("FilmGrainKernel"), row.grain);
        EXPECT_EQ(base.is_enabled("ScanGrainKernel"), row.scan);
        EXPECT_EQ(base.is_enabled("VignetteKernel"), row.vignette);
        EXPECT_EQ(base.is_enabled("OverscanKernel"), row.overscan);
        // The gate cuts its output back to the region, so the effects keep the viewport with it.
        for (const char* name : {"FilmGrainKernel", "VignetteKernel", "HalationBloomMixer",
                                 "FilmDamageKernel", "OverscanKernel"}) {
            EXPECT_EQ(item(base, name)->get_viewport(), viewport) << name;
        }
    }
    // So do the separate halation and bloom kernels.
    for (const bool overscan : {false, true}) {
        State state = defaultIncludes();
        state.bloom_options.include = false;
        state.halation_options.enabled = true;
        state.overscan.enabled = overscan;
        morvanta::processor::Base base(queue(), state, nullptr, nullptr, false, "");
        const auto viewport = std::make_shared<morvanta::ViewPortHolder>(
            morvanta::ViewPortHolder::Pair{0, 0}, morvanta::ViewPortHolder::Pair{1, 1},
            morvanta::ViewPortHolder::Pair{8, 8}, morvanta::ViewPortHolder::Pair{8, 8});
        base.set_viewport_holder(viewport);
        base.update(state);
        EXPECT_EQ(item(base, "HalationKernel")->get_viewport(), viewport) << overscan;
    }
}

TEST_F(FilmEngine, TheGatePublishesItsMaskToTheKernelsAfterIt) {
    // The gate is on but names no gate, so it draws none and publishes the 1 x 1 "no mask".
    State state = noIncludes();
    state.overscan.include = true;
    state.overscan.enabled = true;
    state.overscan.id = "no such gate";
    state.film_damage.include = true;
    state.grain_options.include = true;
    state.print_options.color_head.include = true;
    state.halation_options.include = true;
    state.bloom_options.include = true;
    morvanta::processor::Base base(queue(), state, nullptr, nullptr, false, "");
    base.update(state);
    const auto gate =
        std::dynamic_pointer_cast<morvanta::OverscanMask>(item(base, "OverscanKernel"));
    ASSERT_TRUE(gate);
    // Damage, mixer, grain and colour head each listen.
    EXPECT_EQ(gate->listeners().size(), 4u);
    const auto damage =
        std::dynamic_pointer_cast<morvanta::FilmDamageKernel>(item(base, "FilmDamageKernel"));
    ASSERT_TRUE(damage);
    EXPECT_FALSE(damage->damage_mask);

    const cv::Mat input = ramp(16, 12);
    morvanta::TextureDesc desc;
    desc.width = 16;
    desc.height = 12;
    const auto source = desc.make(queue(), input.ptr<float>());
    const auto destination = desc.make(queue(), nullptr);
    base.set_source(source);
    base.set_destination(destination);
    base.process();
    ASSERT_TRUE(gate->get_mask());
    EXPECT_EQ(damage->damage_mask, gate->get_mask());
    EXPECT_EQ(gate->get_mask()->get_desc().width, 1u);
}

TEST_F(FilmEngine, WithTheGateOnTheVignetteIsDrawnByTheGate) {
    // No gate of that name, so the gate draws only the vignette: the same picture as the
    // vignette kernel draws with the gate off.
    State state = noIncludes();
    state.vignette_options.include = true;
    state.vignette_options.enabled = true;
    state.overscan.include = true;
    state.overscan.id = "no such gate";
    const cv::Mat input = ramp(48, 32);
    state.overscan.enabled = false;
    const cv::Mat byKernel = render(input, state);
    state.overscan.enabled = true;
    const cv::Mat byGate = render(input, state);
    ASSERT_FALSE(byKernel.empty());
    ASSERT_FALSE(byGate.empty());
    EXPECT_GT(cv::norm(byKernel, input, cv::NORM_INF), 1e-3) << "no vignette drawn";
    EXPECT_LT(cv::norm(byGate, byKernel, cv::NORM_INF), 1e-6);
}

// A zoomed view with the gate on shows the full frame's gate in its region, not a whole gate of
// its own drawn around the region. The region holds the left border and some picture; the
// perforations are off, since their variant changes with every render.
TEST_F(FilmEngine, AZoomedViewShowsTheFullFramesGateInItsRegion) {
    State state = noIncludes();
    state.overscan.include = true;
    state.overscan.enabled = true;
    state.overscan.id = "film_gates_academy_super_35mm_137";
    state.overscan.perforation_mode = 2;
    const cv::Mat input = ramp(480, 320);
    const cv::Mat whole = render(input, state);
    ASSERT_FALSE(whole.empty());
    const cv::Rect region(0, 80, 240, 160);
    for (const int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        // The view's source: the region at the screen's resolution.
        cv::Mat source;
        cv::resize(input(region), source, region.size() * zoom, 0, 0, cv::INTER_LINEAR);
        MorvantaProcessor view(source, guard, *catalogue(), queue());
        view.filmProcessViewported(
            state, {480, 320}, {0, 0.25f, 0.5f, 0.5f},
            {static_cast<float>(source.cols), static_cast<float>(source.rows)}, true);
        ASSERT_EQ(view.getOutputImage().size(), source.size());
        cv::Mat shown;
        cv::resize(view.getOutputImage(), shown, region.size(), 0, 0, cv::INTER_AREA);
        // The picture moves by under a texel: at the region's inner edges the view takes in the
        // fill around it.
        const cv::Rect inner(0, 2, region.width - 4, region.height - 4);
        cv::Mat difference;
        cv::absdiff(shown(inner), whole(region)(inner), difference);
        if (zoom == 1) {
            EXPECT_LT(cv::norm(difference, cv::NORM_INF), 1e-5);
        } else {
            // The gate's sharp edges resample differently at another scale.
            const cv::Mat values = difference.reshape(1);
            EXPECT_LT(cv::mean(values)[0], 0.002);
            EXPECT_LT(cv::countNonZero(values > 0.1), static_cast<int>(values.total()) / 100);
        }
    }
}

// Tiles with the gate on draw the whole frame's gate, each its part. Where the gate shows the
// neighbouring frames (rows at the top and bottom) a tile holds only the fill around its own
// picture, so only the rows between are compared.
TEST_F(FilmEngine, TilesWithTheGateMatchTheWholeFrame) {
    State state = noIncludes();
    state.overscan.include = true;
    state.overscan.enabled = true;
    state.overscan.id = "film_gates_academy_super_35mm_137";
    state.overscan.perforation_mode = 2;
    const cv::Mat input = ramp(700, 500);
    const cv::Mat whole = render(input, state);
    MorvantaProcessor tiled(input.clone(), guard, *catalogue(), queue());
    tiled.filmProcessTiled(state, 256);
    ASSERT_EQ(tiled.getOutputImage().size(), input.size());
    const cv::Rect between(0, 60, 700, 380);
    EXPECT_LT(cv::norm(tiled.getOutputImage()(between), whole(between), cv::NORM_INF), 1e-5);
}

TEST_F(FilmEngine, NothingIncludedCopiesTheInputBitForBit) {
    const cv::Mat input = ramp(64, 48);
    const cv::Mat output = render(input, noIncludes());
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(cv::norm(output, input, cv::NORM_INF), 0.0);
}

TEST_F(FilmEngine, EveryRunStartsFromTheUploadedImage) {
    const cv::Mat input = ramp(64, 48);
    // Grain differs from run to run by design, so the look here leaves it out.
    State film = pixelLocal();
    State plain = noIncludes();

    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    engine.filmProcess(film, true);
    const cv::Mat first = engine.getOutputImage().clone();
    ASSERT_FALSE(first.empty());
    EXPECT_GT(cv::norm(first, input, cv::NORM_INF), 1e-3) << "the look changes nothing";
    engine.filmProcess(plain, true);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), input, cv::NORM_INF), 0.0);
    engine.filmProcess(film, true);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), first, cv::NORM_INF), 0.0);

    // make_output false leaves the last output.
    engine.filmProcess(plain, false);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), first, cv::NORM_INF), 0.0);
}

// The read-back goes into the last output's memory only while nothing else holds that frame.
TEST_F(FilmEngine, ARunNeverWritesIntoAnOutputTheCallerStillHolds) {
    const cv::Mat input = ramp(64, 48);
    State film = pixelLocal();
    State plain = noIncludes();
    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    engine.filmProcess(film, true);
    const cv::Mat held = engine.getOutputImage();
    const cv::Mat shown = held.clone();
    engine.filmProcess(plain, true);
    EXPECT_EQ(cv::norm(held, shown, cv::NORM_INF), 0.0);
    EXPECT_NE(engine.getOutputImage().data, held.data);

    const uchar* const unheld = engine.getOutputImage().data;
    engine.filmProcess(film, true);
    EXPECT_EQ(engine.getOutputImage().data, unheld);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), shown, cv::NORM_INF), 0.0);
}

// The view's bytes are made on the device: they must be what fromFloatRgba makes of the float
// output, for colours outside the unit range, NaN and the infinities too, and shown through a
// display profile they must be the picture the float output gave.
TEST_F(FilmEngine, TheViewsBytesAreTheFloatOutputsConversion) {
    cv::Mat input = ramp(37, 23);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {std::nanf(""), inf, -inf, 1e20f, 4.0f, -2.0f, 0.5f / 255, 2.5f / 255};
    auto* texels = input.ptr<cv::Vec4f>();
    for (std::size_t i = 0; i < input.total(); i += 5) {
        texels[i][i % 3] = specials[(i / 5) % std::size(specials)];
    }
    const IccProfileManager& profiles = morvanta::test::testIccProfiles();
    cmsHPROFILE working = profiles.workingProfile();
    cmsHPROFILE display = profiles.findBuiltinProfile("ProPhoto RGB");
    ASSERT_NE(display, nullptr);
    for (State state : {noIncludes(), pixelLocal()}) {
        MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
        // A region of a larger frame.
        ASSERT_TRUE(engine.filmProcessViewported(state, {370, 230}, {0.1f, 0.2f, 0.1f, 0.1f},
                                                 {37, 23}, false));
        engine.makeOutputBytes();
        engine.makeOutputImage();
        const cv::Mat bytes = engine.getOutputBytes();
        const cv::Mat expected = fromFloatRgba(engine.getOutputImage());
        ASSERT_EQ(bytes.type(), CV_8UC3);
        ASSERT_EQ(bytes.size(), expected.size());
        EXPECT_EQ(cv::norm(bytes, expected, cv::NORM_INF), 0.0);

        cv::Mat converted;
        ASSERT_TRUE(iccTransformParallel(expected, working, converted, display));
        const QImage before = QImage(converted.data, converted.cols, converted.rows,
                                     static_cast<qsizetype>(converted.step), QImage::Format_RGB888)
                                  .rgbSwapped();
        EXPECT_EQ(displayImage(bytes, working, display, 1.0f), before);
    }
}

// The bytes go into the last bytes' memory only while nothing else holds it; a stopped run has
// none.
TEST_F(FilmEngine, TheViewsBytesNeverOverwriteBytesTheCallerHolds) {
    const cv::Mat input = ramp(40, 24);
    State film = pixelLocal();
    State plain = noIncludes();
    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    const auto view = [&](State& state) {
        ASSERT_TRUE(engine.filmProcessViewported(state, {40, 24}, {0, 0, 1, 1}, {40, 24}, false));
        engine.makeOutputBytes();
        ASSERT_FALSE(engine.getOutputBytes().empty());
    };
    view(film);
    const cv::Mat held = engine.getOutputBytes();
    const cv::Mat shown = held.clone();
    view(plain);
    EXPECT_EQ(cv::norm(held, shown, cv::NORM_INF), 0.0);
    EXPECT_NE(engine.getOutputBytes().data, held.data);

    const uchar* const unheld = engine.getOutputBytes().data;
    view(film);
    EXPECT_EQ(engine.getOutputBytes().data, unheld);
    EXPECT_EQ(cv::norm(engine.getOutputBytes(), shown, cv::NORM_INF), 0.0);

    EXPECT_FALSE(engine.filmProcessViewported(film, {40, 24}, {0, 0, 1, 1}, {40, 24}, false,
                                              [] { return true; }));
    EXPECT_TRUE(engine.getOutputBytes().empty());
}

// A one-shot run lets its source texture go before the read-back: its output is the usual run's,
// nothing when the run did not happen, and a later run renders nothing new.
TEST_F(FilmEngine, ARenderOnceGivesTheSameOutputAndThenNothingMore) {
    const cv::Mat input = ramp(64, 48);
    State film = pixelLocal();
    const cv::Mat usual = render(input, film);

    MorvantaProcessor once(input.clone(), guard, *catalogue(), queue());
    once.filmProcessOnce(film);
    ASSERT_FALSE(once.getOutputImage().empty());
    EXPECT_EQ(cv::norm(once.getOutputImage(), usual, cv::NORM_INF), 0.0);
    LogCapture log;
    State plain = noIncludes();
    once.filmProcessOnce(plain);
    EXPECT_EQ(cv::norm(once.getOutputImage(), usual, cv::NORM_INF), 0.0);
    EXPECT_EQ(countOf(log.take(), "filmProcess fullframe: null textures, skipping"), 1);

    MorvantaProcessor failed(input.clone(), guard, *catalogue(), queue());
    reportProcessingError(guard, "test");
    failed.filmProcessOnce(film);
    EXPECT_TRUE(failed.getOutputImage().empty());
}

// A one-shot run read as bytes gives what fromFloatRgba makes of the usual run's floats, keeps
// no floats, and a later run changes nothing.
TEST_F(FilmEngine, ARenderOnceReadAsBytesIsTheFloatOutputsConversion) {
    const cv::Mat input = ramp(64, 48);
    State film = pixelLocal();
    const cv::Mat expected = fromFloatRgba(render(input, film));

    MorvantaProcessor once(input.clone(), guard, *catalogue(), queue());
    once.filmProcessOnce(film, MorvantaProcessor::Read::Bytes);
    EXPECT_TRUE(once.getOutputImage().empty());
    const cv::Mat bytes = once.getOutputBytes();
    ASSERT_EQ(bytes.type(), CV_8UC3);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(cv::norm(bytes, expected, cv::NORM_INF), 0.0);
    State plain = noIncludes();
    once.filmProcessOnce(plain, MorvantaProcessor::Read::Bytes);
    EXPECT_EQ(once.getOutputBytes().data, bytes.data);
}

// A full-frame run gives the last output back before its stages take theirs: a run of the same
// look over the same frame makes no texture the run before did not, and no frame stands idle
// beside the output.
TEST_F(FilmEngine, AFullFrameRunTakesTheMemoryOfTheLastOutput) {
    morvanta::TexturePool& pool = morvanta::TexturePool::shared();
    pool.clear();
    MorvantaProcessor engine(ramp(64, 48), guard, *catalogue(), queue());
    State film = pixelLocal();
    engine.filmProcess(film, true);
    const cv::Mat first = engine.getOutputImage().clone();
    const std::size_t idle = pool.idle_bytes();
    const std::size_t count = pool.idle_count();
    for (int run = 0; run < 2; ++run) {
        engine.filmProcess(film, true);
        EXPECT_EQ(pool.idle_bytes(), idle);
        EXPECT_EQ(pool.idle_count(), count);
    }
    EXPECT_EQ(cv::norm(engine.getOutputImage(), first, cv::NORM_INF), 0.0);
}

// A whole frame in host memory is its output texture's memory, not a copy: the output is what
// the device reads of that texture, a run while the caller holds it neither takes nor changes
// it, and the texture goes back to the pool with the caller's last copy.
TEST_F(FilmEngine, AWholeFramesOutputIsItsTexturesMemoryUntilLetGo) {
    morvanta::TexturePool& pool = morvanta::TexturePool::shared();
    pool.clear();
    const cv::Size size(1024, 1024);
    MorvantaProcessor engine(ramp(size.width, size.height), guard, *catalogue(), queue());
    State film = pixelLocal();
    engine.filmProcess(film, true);
    cv::Mat held = engine.getOutputImage();
    ASSERT_EQ(held.size(), size);
    engine.makeOutputBytes();
    EXPECT_EQ(cv::norm(fromFloatRgba(held), engine.getOutputBytes(), cv::NORM_INF), 0.0);
    const cv::Mat shown = held.clone();

    engine.filmProcess(film, true);
    EXPECT_NE(engine.getOutputImage().data, held.data);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), shown, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(held, shown, cv::NORM_INF), 0.0);

    // Where textures are images, not host memory, the output is a read-back that holds none.
    morvanta::TextureDesc desc;
    desc.width = static_cast<std::size_t>(size.width);
    desc.height = static_cast<std::size_t>(size.height);
    desc.pixel_format = morvanta::TextureDesc::PixelFormat::rgba32float;
    const bool inPlace =
        morvanta::opencl::map_host_texels(morvanta::TextureHolder::Make(queue(), desc)) != nullptr;
    const std::size_t idle = pool.idle_bytes();
    held.release();
    EXPECT_EQ(pool.idle_bytes(), idle + (inPlace ? shown.total() * shown.elemSize() : 0));
    // The engine's own output goes back before the next run's stages are taken: none is new.
    const std::size_t count = pool.idle_count();
    engine.filmProcess(film, true);
    EXPECT_EQ(pool.idle_count(), count);
    EXPECT_EQ(cv::norm(engine.getOutputImage(), shown, cv::NORM_INF), 0.0);
}

TEST_F(FilmEngine, RunsWriteTheContainerFoldersIntoTheState) {
    State state = noIncludes();
    state.film.profile.cache_dir_path = "/somewhere/else";
    state.film.profile.storage_dir_path = "/elsewhere";
    MorvantaProcessor engine(ramp(8, 8), guard, *catalogue(), queue());
    engine.filmProcess(state, true);
    EXPECT_NE(state.film.profile.cache_dir_path, "/somewhere/else");
    EXPECT_NE(state.film.profile.storage_dir_path, "/elsewhere");
}

TEST_F(FilmEngine, ALatchedErrorMakesRunsSilent) {
    MorvantaProcessor engine(ramp(16, 16), guard, *catalogue(), queue());
    reportProcessingError(guard, "test");
    LogCapture log;
    State state = noIncludes();
    engine.filmProcess(state, true);
    engine.filmProcessViewported(state, {32, 32}, {0, 0, 0.5f, 0.5f}, {16, 16}, true);
    EXPECT_EQ(log.take(), "");
    EXPECT_TRUE(engine.getOutputImage().empty());
}

TEST_F(FilmEngine, AnUploadTheDeviceRefusesGivesNoOutputAndOneMessage) {
    // Wider than any 2D texture the device makes.
    const cv::Mat wide(1, 70000, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 1));
    LogCapture log;
    MorvantaProcessor engine(wide, guard, *catalogue(), queue());
    State state = noIncludes();
    engine.filmProcess(state, true);
    clearProcessingError(guard);
    engine.filmProcess(state, true);
    const std::string printed = log.take();
    EXPECT_TRUE(engine.getOutputImage().empty());
    EXPECT_EQ(countOf(printed, "Processing error: A memory allocation error has occurred."), 1);
    EXPECT_EQ(countOf(printed, "*ERROR* [Mor Proc] Failed to create source texture"), 1);
    EXPECT_EQ(countOf(printed, "Failed to create destination texture"), 0);
    EXPECT_EQ(countOf(printed, "*ERROR* [Mor Proc] filmProcess fullframe: null textures, skipping"),
              1);
}

TEST_F(FilmEngine, WithoutAQueueTheMessageSaysSo) {
    LogCapture log;
    MorvantaProcessor engine(ramp(8, 8), guard, *catalogue(), reinterpret_cast<const void*>(0));
    const std::string printed = log.take();
    EXPECT_EQ(countOf(printed, "A memory allocation error"), 0);
}

TEST_F(FilmEngine, AViewportedRunOfATiledEngineIsSkipped) {
    MorvantaProcessor engine(ramp(40, 20), guard, *catalogue(), queue());
    engine.setMaxTextureSize(32);
    EXPECT_TRUE(engine.isTiled());
    LogCapture log;
    State state = noIncludes();
    engine.filmProcessViewported(state, {40, 20}, {0, 0, 1, 1}, {40, 20}, true);
    EXPECT_NE(log.take().find("filmProcess viewported: null textures, skipping"),
              std::string::npos);
    MorvantaProcessor fits(ramp(40, 20), guard, *catalogue(), queue());
    fits.setMaxTextureSize(40);
    EXPECT_FALSE(fits.isTiled());
}

// A limit set after the upload moves the frame between the texture and the tiles, both ways.
TEST_F(FilmEngine, AMaximumSetLaterChoosesTilesOrTheWholeFrame) {
    const cv::Mat input = ramp(300, 200);
    const cv::Mat whole = render(input, pixelLocal());
    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    for (const int maximum : {0, 256, 0}) {
        SCOPED_TRACE(maximum);
        engine.setMaxTextureSize(maximum);
        EXPECT_EQ(engine.isTiled(), maximum > 0);
        State state = pixelLocal();
        engine.filmProcess(state, true);
        ASSERT_EQ(engine.getOutputImage().size(), input.size());
        EXPECT_LT(cv::norm(engine.getOutputImage(), whole, cv::NORM_INF), 1e-5);
    }
}

TEST_F(FilmEngine, TheTextureSizeProbeFindsALimitWithoutLoggingAnError) {
    LogCapture log;
    const int size = probeTextureEdge(queue());
    const std::string printed = log.take();
    EXPECT_GE(size, 1024);
    EXPECT_EQ(countOf(printed, "*ERROR*"), 0) << printed;
}

TEST_F(FilmEngine, TheHistogramCountsEveryPixel) {
    MorvantaProcessor engine(ramp(32, 16), guard, *catalogue(), queue());
    State state = noIncludes();
    engine.filmProcess(state, true);
    engine.computeHistogram();
    const auto& histogram = engine.getHistogram();
    ASSERT_EQ(histogram.columns.size(), 4u);
    double total = 0;
    for (float bin : histogram.columns[1]) {
        total += bin;
    }
    EXPECT_EQ(total, 32.0 * 16.0);
}

TEST(TileSize, ChosenFromTheLimitAndTheHalo) {
    const struct {
        int width;
        int height;
        int maximum;
        int margin;
        int edge;
    } rows[] = {
        {20000, 15000, 16384, 50, 15000},
        {100, 100, 16384, 50, 100},
        {0, 10, 16384, 50, 0},
        {10, 10, 100, 50, 0},
        {1000, 300, 356, 50, 250},
        // A halo past a quarter of the edge makes more, smaller tiles...
        {1000, 300, 160, 50, 60},
        // ...until the core would be narrower than the halo.
        {1000, 300, 149, 50, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(computeTileSize(row.width, row.height, row.maximum, row.margin), row.edge)
            << row.width << "x" << row.height;
    }
    // No known maximum: nothing exceeds it.
    EXPECT_FALSE(exceedsMaxTextureSize(100000, 100000, 0));
    EXPECT_FALSE(exceedsMaxTextureSize(100000, 100000, -1));
    EXPECT_FALSE(exceedsMaxTextureSize(16384, 16384, 16384));
    EXPECT_TRUE(exceedsMaxTextureSize(16484, 100, 16384));
    EXPECT_TRUE(exceedsMaxTextureSize(100, 16385, 16384));
}

TEST_F(FilmEngine, TilesMatchTheWholeFrame) {
    for (const cv::Size size : {cv::Size(700, 500), cv::Size(530, 300)}) {
        SCOPED_TRACE(size);
        const cv::Mat input = ramp(size.width, size.height);
        const cv::Mat whole = render(input, pixelLocal());
        MorvantaProcessor tiled(input.clone(), guard, *catalogue(), queue());
        State state = pixelLocal();
        tiled.filmProcessTiled(state, 256);
        ASSERT_EQ(tiled.getOutputImage().size(), input.size());
        EXPECT_LT(cv::norm(tiled.getOutputImage(), whole, cv::NORM_INF), 1e-5);
    }
}

// The scan grain of each tile is the whole frame's on the same pixels, softened across the seams.
TEST_F(FilmEngine, TilesWithTheScanGrainMatchTheWholeFrame) {
    const cv::Mat input = ramp(530, 300);
    State state = pixelLocal();
    state.grain_options.include = true;
    state.grain_options.enabled = true;
    state.grain_options.type = 1;
    state.grain_options.amount.value = 100.0f;
    // A small canvas softens this frame by a few pixels, so that the tiles' margins matter.
    state.grain_options.canvas_size = {256.0f, 256.0f};
    ASSERT_GT(tileHalo(state, input.cols, input.rows), 0);
    const cv::Mat whole = render(input, state);
    EXPECT_GT(cv::norm(whole, render(input, pixelLocal()), cv::NORM_INF), 1e-2);
    MorvantaProcessor tiled(input.clone(), guard, *catalogue(), queue());
    tiled.filmProcessTiled(state, 256);
    ASSERT_EQ(tiled.getOutputImage().size(), input.size());
    EXPECT_LT(cv::norm(tiled.getOutputImage(), whole, cv::NORM_INF), 1e-5);
}

// A wide halation beside a bright band: tiles chosen for a small device take the glow's halo and
// match the whole frame. With the fixed 50 pixels the tile left of the seam at x = 375 ends its
// halo before the band at x = 430 and misses the glow the band throws over the seam.
TEST_F(FilmEngine, TilesWithAWideGlowMatchTheWholeFrame) {
    State state = noIncludes();
    state.halation_options.include = true;
    state.halation_options.enabled = true;
    // The frame's own height, so the glow is drawn at full resolution in the tiles as in the
    // frame.
    state.halation_options.basic_size = 500.0f;
    state.halation_options.local_diffusion.value = 100.0f;
    state.halation_options.global_diffusion.value = 0.0f;
    state.halation_options.power.value = 60.0f;
    cv::Mat input;
    cv::multiply(ramp(750, 500), cv::Scalar(0.3, 0.3, 0.3, 1.0), input);
    input(cv::Rect(430, 0, 170, input.rows)).setTo(cv::Scalar(4.0, 4.0, 4.0, 1.0));
    const cv::Mat whole = render(input, state);
    ASSERT_GT(tileHalo(state, input.cols, input.rows), 50 + kFadeWidth);
    const auto tiled = [&](int halo) {
        MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
        // Too small for the frame: the engine renders it in tiles.
        engine.setMaxTextureSize(512);
        engine.setTileHalo(halo);
        engine.filmProcess(state, true);
        EXPECT_TRUE(engine.isTiled());
        return engine.getOutputImage().clone();
    };
    const cv::Mat own = tiled(-1);
    ASSERT_EQ(own.size(), input.size());
    // The blur's halved planes are sampled from each tile's own origin: a trace remains.
    EXPECT_LT(cv::norm(own, whole, cv::NORM_INF), 1e-2);

    const cv::Mat fixed = tiled(50);
    ASSERT_EQ(fixed.size(), input.size());
    EXPECT_GT(cv::norm(fixed, whole, cv::NORM_INF), 3e-2);
}

// Both glows at their widest, both in one mixer.
State widestGlows(float rows) {
    State state = noIncludes();
    auto& halation = state.halation_options;
    auto& bloom = state.bloom_options;
    halation.include = halation.enabled = true;
    bloom.include = bloom.enabled = true;
    // The frame's own height: the glows are drawn at full resolution in tiles and frame alike.
    halation.basic_size = bloom.basic_size = rows;
    halation.local_diffusion.value = halation.local_diffusion.max;
    halation.global_diffusion.value = halation.global_diffusion.max;
    halation.power.value = halation.power.max;
    bloom.bloom.diffusion_amount.value = bloom.bloom.diffusion_amount.max;
    return state;
}

// A halo past a quarter of a small device's texture edge: the tiles shrink around it and still
// draw the whole frame's glows, where a halo held to the quarter stopped them at the seams.
TEST_F(FilmEngine, TheWidestGlowsOnASmallDeviceMatchTheWholeFrame) {
    constexpr int kWidth = 2000;
    constexpr int kHeight = 640;
    const State state = widestGlows(kHeight);
    cv::Mat input;
    cv::multiply(ramp(kWidth, kHeight), cv::Scalar(0.3, 0.3, 0.3, 1.0), input);
    input(cv::Rect(900, 0, 120, kHeight)).setTo(cv::Scalar(4.0, 4.0, 4.0, 1.0));
    input(cv::Rect(0, 300, kWidth, 20)).setTo(cv::Scalar(4.0, 4.0, 4.0, 1.0));
    const cv::Mat whole = render(input, state);
    const int halo = tileHalo(state, kWidth, kHeight);
    const int maximum = 3 * halo;
    ASSERT_LT(maximum, kWidth);
    ASSERT_GT(halo, maximum / 4);
    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    engine.setMaxTextureSize(maximum);
    State copy = state;
    engine.filmProcess(copy, true);
    ASSERT_TRUE(engine.isTiled());
    ASSERT_EQ(engine.getOutputImage().size(), input.size());
    // The glows' reduced planes are sampled from each tile's own origin: a trace remains.
    EXPECT_LT(cv::norm(engine.getOutputImage(), whole, cv::NORM_INF), 3e-2);
}

// A texture too small to hold the halo beside a core renders nothing and says why.
TEST_F(FilmEngine, AHaloNoTileCanHoldIsRefusedWithAMessage) {
    constexpr int kWidth = 2000;
    constexpr int kHeight = 640;
    State state = widestGlows(kHeight);
    const int halo = tileHalo(state, kWidth, kHeight);
    LogCapture log;
    MorvantaProcessor engine(ramp(kWidth, kHeight), guard, *catalogue(), queue());
    engine.setMaxTextureSize(3 * halo - 1);
    engine.filmProcess(state, true);
    EXPECT_TRUE(engine.isTiled());
    EXPECT_TRUE(engine.getOutputImage().empty());
    EXPECT_EQ(countOf(log.take(), "Processing error: The glows reach too far"), 1);
}

// The tiles of the right column are taller than wide in a wide frame: they spread the glow as
// far as the whole frame does. The bands run across the frame, so only the rows' seams matter.
TEST_F(FilmEngine, TilesTallerThanWideGetTheWholeFramesGlow) {
    State state = noIncludes();
    state.halation_options.include = true;
    state.halation_options.enabled = true;
    state.halation_options.basic_size = 500.0f;
    state.halation_options.local_diffusion.value = 100.0f;
    state.halation_options.power.value = 60.0f;
    cv::Mat input(500, 800, CV_32FC4, cv::Scalar(0.3, 0.3, 0.3, 1.0));
    input(cv::Rect(0, 100, input.cols, 12)).setTo(cv::Scalar(4.0, 4.0, 4.0, 1.0));
    input(cv::Rect(0, 380, input.cols, 12)).setTo(cv::Scalar(4.0, 4.0, 4.0, 1.0));
    const cv::Mat whole = render(input, state);
    MorvantaProcessor engine(input.clone(), guard, *catalogue(), queue());
    engine.setMaxTextureSize(512);
    engine.filmProcess(state, true);
    ASSERT_TRUE(engine.isTiled());
    ASSERT_EQ(engine.getOutputImage().size(), input.size());
    EXPECT_LT(cv::norm(engine.getOutputImage(), whole, cv::NORM_INF), 1e-2);
}

// Tiles of pixel-wise stages take only the band they fade over.
TEST(TileHalo, WithoutSpreadingStagesATileTakesOnlyItsFadeBand) {
    State state = pixelLocal();
    state.halation_options.enabled = false;
    state.bloom_options.enabled = false;
    state.overscan.enabled = false;
    EXPECT_EQ(tileHalo(state, 6000, 4000), kFadeWidth);
    // A halo past a quarter of the device's largest texture is not held: the tiles shrink.
    state.halation_options.enabled = true;
    state.halation_options.local_diffusion.value = 100.0f;
    state.halation_options.power.value = 100.0f;
    const int halo = tileHalo(state, 6000, 4000);
    ASSERT_GT(halo, 256);
    const int edge = computeTileSize(6000, 4000, 3 * halo, halo);
    EXPECT_GT(edge, 0);
    EXPECT_LE(edge, halo);
    // A core narrower than the halo is refused.
    EXPECT_EQ(computeTileSize(6000, 4000, 1024, halo), 0);
}

TEST(Stitch, TilesFadeInOverThirtyPixelsWhereAnEarlierTileWrote) {
    // Output 0 everywhere; each tile renders 1 (first) or 2 (second), so the weights show.
    const int width = 80;
    const int halo = 50;
    cv::Mat output(10, width, CV_32FC4, cv::Scalar::all(0));
    const cv::Mat first(10, 40 + halo, CV_32FC4, cv::Scalar::all(1));
    stitchTile(output, first, 0, 0, 40, 10, 0, 0);
    // The first tile writes its core and a 30-pixel band, without fading.
    EXPECT_EQ(output.at<cv::Vec4f>(5, 69)[0], 1.0f);
    EXPECT_EQ(output.at<cv::Vec4f>(5, 70)[0], 0.0f);

    const cv::Mat second(10, width - (40 - halo), CV_32FC4, cv::Scalar::all(2));
    stitchTile(output, second, 40, 0, 40, 10, 40 - halo, 0);
    for (int i : {0, 1, 15, 28, 29, 35}) {
        const float weight = std::min(1.0f, static_cast<float>(i) / 29.0f);
        EXPECT_FLOAT_EQ(output.at<cv::Vec4f>(5, 40 + i)[0], 1.0f * (1 - weight) + 2.0f * weight)
            << i;
    }
    // A last tile narrower than the fade fades over its whole width.
    cv::Mat narrow(4, 50, CV_32FC4, cv::Scalar::all(0));
    stitchTile(narrow, cv::Mat(4, 50, CV_32FC4, cv::Scalar::all(1)), 0, 0, 40, 4, 0, 0);
    stitchTile(narrow, cv::Mat(4, 50, CV_32FC4, cv::Scalar::all(3)), 40, 0, 10, 4, 0, 0);
    EXPECT_FLOAT_EQ(narrow.at<cv::Vec4f>(0, 49)[0], 1.0f + 2.0f * 9.0f / 29.0f);
}

TEST_F(FilmEngine, AFailedTileLeavesNoOutput) {
    const cv::Mat input = ramp(300, 200);
    MorvantaProcessor tiled(input.clone(), guard, *catalogue(), queue());
    tiled.failTile(2);
    LogCapture log;
    State state = noIncludes();
    tiled.filmProcessTiled(state, 100);
    const std::string printed = log.take();
    EXPECT_TRUE(tiled.getOutputImage().empty());
    // The third tile with the fade band's halo on its left and below, the frame's edge right.
    EXPECT_NE(printed.find("filmProcessTiled: failed to allocate tile textures tile 200 0 130 x "
                           "130"),
              std::string::npos);
    EXPECT_EQ(printed.find("filmProcessTiled done:"), std::string::npos);
    EXPECT_NE(printed.find("A memory allocation error has occurred while tiling."),
              std::string::npos);
}

TEST_F(FilmEngine, AutomaticTilesNeedAProbe) {
    MorvantaProcessor tiled(ramp(16, 16), guard, *catalogue(), queue());
    LogCapture log;
    State state = noIncludes();
    tiled.filmProcessTiled(state, 0);
    EXPECT_NE(log.take().find("filmProcessTiled: auto tile-size requested but probe never ran"),
              std::string::npos);
    EXPECT_TRUE(tiled.getOutputImage().empty());
}

// Every number of a stored state pushed to an extreme, as a hostile preset would carry it.
void pushToExtremes(nlohmann::json& node, bool& high) {
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) {
            pushToExtremes(child, high);
        }
    } else if (node.is_number_float()) {
        node = high ? 1e30 : -1e30;
        high = !high;
    } else if (node.is_number_integer()) {
        node = high ? 2147483647 : -2147483647;
        high = !high;
    }
}

TEST_F(FilmEngine, AHostileStateRendersOrFailsWithoutCrashing) {
    State start = defaultIncludes();
    const auto text = morvanta::record_to_json(start, "state");
    ASSERT_TRUE(text.has_value());
    for (bool high : {true, false}) {
        SCOPED_TRACE(high);
        nlohmann::json document = nlohmann::json::parse(*text);
        bool flip = high;
        pushToExtremes(document, flip);
        State hostile = defaultIncludes();
        const morvanta::Error read = morvanta::record_from_json(document.dump(), "state", hostile);
        // The generated grain in one run, the scan grain in the other.
        hostile.grain_options.enabled = true;
        hostile.grain_options.type = high ? 0 : 1;
        clearProcessingError(guard);
        // A small part of a large frame: a full-frame render pays for a canvas-sized grain
        // texture whatever the image's size, which is no test of the bounds.
        const auto start = std::chrono::steady_clock::now();
        MorvantaProcessor engine(ramp(32, 32), guard, *catalogue(), queue());
        engine.filmProcessViewported(hostile, {3200, 3200}, {0.25f, 0.25f, 0.01f, 0.01f}, {32, 32},
                                     true);
        const cv::Mat& output = engine.getOutputImage();
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(output.empty() || output.size() == cv::Size(32, 32)) << read.message();
        // Unbounded radii or texture sizes take minutes here; the bounded render well under one.
        EXPECT_LT(seconds.count(), 10.0) << "a hostile state takes the render too long";
    }
}

} // namespace
