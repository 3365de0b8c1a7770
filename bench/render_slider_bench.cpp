// Times slider changes: from Renderer::fireRenderState to the viewport-rendered announcement
// (the viewport's texels ready for the view), for a 1600 x 1000 viewport of a 6000 x 4000 image
// with every effect on. For each slider the median and the 95th percentile of N changes after a
// warm-up (default 20), with the load average beside them (the machine is shared): a late effect
// (the vignette's exposure), an early one (the camera exposure, the first stage of the chain),
// both again with the grain off, the grain amount at the default grain size and at a larger
// one, each with the stages its last change ran and the stage outputs kept, the vignette's
// exposure moved through its tool panel (value action, the edit manager's setter with its undo
// step, the render); then the cost of the view's reduction alone. Every effect is the render
// benchmark's set, with film and print packages of identity 64-cubes (as large as shipped
// profiles are).
//   bench_render_slider [changes] [row filter] [fullframe]
// A change renders the viewport only (the editor asks for the whole image while it navigates);
// the next change waits for the viewport, as a hand on the slider does. With "fullframe" each
// change also asks for the whole-image render, as every change started it before.
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "bench/bench_catalogue.h"
#include "bench/bench_packages.h"
#include "bench/bench_timing.h"
#include "film/resources/film_resources.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "ui/slider_text_input.h"
#include "ui/tools/vignette_tool.h"

#include <QApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace {

// The benchmark's colour profiles, over those installed beside it; kept until the process ends,
// past every renderer.
IccProfileManager& benchProfiles() {
    static IccProfileManager* profiles = new IccProfileManager(defaultIccProfileManagerHost());
    return *profiles;
}

// Counts viewport renders announced.
class Announcements : public RendererHandler {
public:
    void handle_RendererGotSource_JustCropped(Renderer*) override {}
    void handle_RendererGotViewported_DisplayICC(Renderer*) override {}
    void handle_RendererGotViewportedRendered_DisplayICC(Renderer*) override {
        const std::lock_guard lock(m_mutex);
        ++m_rendered;
        m_changed.notify_all();
    }
    void handle_RendererGotFullframeSourceImage(Renderer*) override {}
    void handle_RendererGotFullframeRenderedImage(Renderer*) override {}

    int rendered() {
        const std::lock_guard lock(m_mutex);
        return m_rendered;
    }
    void waitBeyond(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_rendered > count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_rendered = 0;
};

namespace fs = std::filesystem;

void printTimes(const std::string& name, const std::vector<double>& times, int changes) {
    double load[1] = {0.0};
    getloadavg(load, 1);
    std::printf("slider change, 1600 x 1000 viewport of 6000 x 4000, every effect on, %s: "
                "median %.1f ms, p95 %.1f ms, min %.1f, max %.1f (%d changes), load average "
                "%.1f\n",
                name.c_str(), times[times.size() / 2], morvanta::bench::percentile(times, 95.0),
                times.front(), times.back(), changes, load[0]);
}

// The document as the editor opens it, with the look of the benchmark as its last state.
class BenchHost final : public EditManagerHost {
public:
    BenchHost(morvanta::State look, std::shared_ptr<RendererHandler> handler,
              std::shared_ptr<ProcessingGuard> guard)
        : m_look(std::move(look))
        , m_handler(std::move(handler))
        , m_guard(std::move(guard)) {}
    std::shared_ptr<EditRenderer> createRenderer(const std::string& path, const EditSettings&,
                                                 bool sixteenBit) override {
        renderer = std::make_shared<Renderer>(
            makeLoader(path, nullptr, sixteenBit, benchProfiles()), path, 1, m_handler,
            benchProfiles(), m_guard, morvanta::bench::catalogue());
        return renderer;
    }
    std::optional<morvanta::State> loadLastState() override { return m_look; }
    bool sendThumbnailSource(EditRenderer&) override { return false; }

    std::shared_ptr<Renderer> renderer;

private:
    morvanta::State m_look;
    std::shared_ptr<RendererHandler> m_handler;
    std::shared_ptr<ProcessingGuard> m_guard;
};

// The vignette's exposure moved through its panel: from the panel's value action through the
// edit manager's setter (undo step, render request, the emission every panel sees) to the
// viewport announcement.
void panelSlider(const std::string& path, const morvanta::State& look, const Viewport& viewport,
                 const std::shared_ptr<Announcements>& handler,
                 const std::shared_ptr<ProcessingGuard>& guard, int changes) {
    Announcements& announcements = *handler;
    SettingsStore store;
    UIStateManager ui(store);
    UndoHistory history;
    const auto host = std::make_shared<BenchHost>(look, handler, guard);
    EditManager edits(ui, history, host, *guard, *morvanta::bench::catalogue());
    edits.init_plugin_edit(path);
    while (host->renderer->getWorkingSource().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int seen = announcements.rendered();
    host->renderer->setViewport(viewport);
    announcements.waitBeyond(seen);

    VignetteTool panel(StylingSingle, {edits, ui, *morvanta::bench::catalogue(), benchProfiles()});
    panel.setup();
    // The panel shows the opened look, as it does after any emission that is not its own.
    seen = announcements.rendered();
    edits.set_State(edits.current_context().settings.state, true, false);
    announcements.waitBeyond(seen);
    SliderTextInput* exposure = panel.findChildren<SliderTextInput*>().at(0);
    int step = 0;
    const std::vector<double> times = morvanta::bench::sorted_times_ms(
        [&] {
            const int before = announcements.rendered();
            // A value not used before, so no kept stage output answers it.
            exposure->setValue(-0.5f + 0.005f * static_cast<float>(++step % 200));
            panel.handleValueAction(true, false);
            announcements.waitBeyond(before);
        },
        changes);
    printTimes("vignette exposure through its panel", times, changes);
    edits.release_all_renderers();
}

} // namespace

int main(int argc, char** argv) {
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool fullframe = argc > 3 && std::string(argv[3]) == "fullframe";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The panel case makes its widgets without a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // A scratch data root, so the packages and the program cache stay out of the user's.
    const fs::path root = fs::temp_directory_path() /
                          ("morvanta-slider-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::load_film_resources();
    morvanta::bench::write_packages();
    const auto guard = std::make_shared<ProcessingGuard>();
    guard->setReadinessCheck([] { return true; });
    const auto announcements = std::make_shared<Announcements>();

    cv::Mat image(4000, 6000, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    const std::string path = (root / "slider-bench.png").string();
    cv::imwrite(path, image);

    morvanta::State state;
    morvanta::make_default_state(state, *morvanta::bench::catalogue());
    morvanta::bench::use_packages(state);
    morvanta::processor::enableEveryEffect(state);
    // As in the editor, where any damage setting or preset freezes the damage: otherwise every
    // change would draw a new set of patches and the damage stage would cost what they happen
    // to cover.
    state.film_damage.freeze = true;

    auto renderer = std::make_shared<Renderer>(makeLoader(path, nullptr, true, benchProfiles()),
                                               path, 1, announcements, benchProfiles(), guard,
                                               morvanta::bench::catalogue());
    EditSettings settings;
    settings.state = state;
    renderer->fireLoad(settings);
    Viewport viewport;
    viewport.image_width = 6000;
    viewport.image_height = 4000;
    viewport.width = 6000;
    viewport.height = 3750;
    viewport.norm_width = 1.0f;
    viewport.norm_height = 0.9375f;
    viewport.target_width = 1600;
    viewport.target_height = 1000;
    viewport.scale = 1600.0f / 6000.0f;
    // The first render waits for the load, the crop and the working conversion.
    while (renderer->getWorkingSource().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int before = announcements->rendered();
    renderer->setViewport(viewport);
    announcements->waitBeyond(before);

    struct Slider {
        std::string name;
        std::function<void(morvanta::State&)> move;
        bool grain = true;
    };
    // Each change moves to a value not seen before, as a hand on the slider does: a value seen
    // before would find the view's stage outputs kept.
    const auto vignette = [](morvanta::State& s) {
        auto& exposure = s.vignette_options.exposure.value;
        exposure = exposure > 0.5f ? -0.5f : exposure + 0.0137f;
    };
    const auto camera = [](morvanta::State& s) {
        auto& compensation = s.input.camera.exposure.compensation;
        compensation = compensation > 0.2f ? -0.2f : compensation + 0.0061f;
    };
    const float defaultGrainSize = state.grain_options.scale.value;
    const Slider sliders[] = {
        {"vignette exposure (late)", vignette},
        {"camera exposure (early)", camera},
        // The same without the grain, whose generation is another part of the cost.
        {"vignette exposure (late), grain off", vignette, false},
        {"camera exposure (early), grain off", camera, false},
        {"grain amount, grain size " + std::to_string(defaultGrainSize).substr(0, 4),
         [defaultGrainSize](morvanta::State& s) {
             s.grain_options.scale.value = defaultGrainSize;
             s.grain_options.amount.value += 1.0f;
         }},
        // Midway up the "Size" slider: grain 1.75 times larger.
        {"grain amount, grain size 24.5",
         [](morvanta::State& s) {
             s.grain_options.scale.value = 24.5f;
             s.grain_options.amount.value += 1.0f;
         }},
    };
    for (const Slider& slider : sliders) {
        if (!only.empty() && slider.name.find(only) == std::string::npos) {
            continue;
        }
        const morvanta::State start = state;
        state.grain_options.enabled = slider.grain;
        if (!slider.grain) {
            // The look without grain is rendered once before the changes are timed.
            const int seen = announcements->rendered();
            renderer->fireRenderState(state);
            announcements->waitBeyond(seen);
        }
        const std::vector<double> times = morvanta::bench::sorted_times_ms(
            [&] {
                const int seen = announcements->rendered();
                slider.move(state);
                renderer->fireRenderState(state);
                if (fullframe) {
                    renderer->requestFullframeRender();
                }
                announcements->waitBeyond(seen);
            },
            changes);
        state = start;
        double load[1] = {0.0};
        getloadavg(load, 1);
        const Renderer::ViewportStages stages = renderer->viewportStages();
        std::printf("slider change, 1600 x 1000 viewport of 6000 x 4000, every effect on%s, %s: "
                    "median %.1f ms, p95 %.1f ms, min %.1f, max %.1f (%d changes), load average "
                    "%.1f; last change ran %zu stages from %s, %zu outputs kept in %zu MiB\n",
                    fullframe ? " and the full frame" : "", slider.name.c_str(),
                    times[times.size() / 2], morvanta::bench::percentile(times, 95.0),
                    times.front(), times.back(), changes, load[0], stages.lastRun.size(),
                    stages.lastRun.empty() ? "none" : stages.lastRun.front().c_str(), stages.kept,
                    stages.keptBytes >> 20);
        std::printf("  its stages:");
        for (std::size_t i = 0; i < stages.lastRun.size(); ++i) {
            std::printf(" %s %.1f ms;", stages.lastRun[i].c_str(), stages.lastRunMs[i]);
        }
        std::printf("\n");
    }
    const std::string panelRow = "vignette exposure through its panel";
    if (only.empty() || panelRow.find(only) != std::string::npos) {
        // One picture of this size in memory at a time.
        renderer->stop();
        renderer.reset();
        panelSlider(path, state, viewport, announcements, guard, changes);
    }
    if (!only.empty()) {
        fs::remove_all(root);
        return 0;
    }
    // The fitted view's own part: the reduction of the visible region to the viewport, by the
    // area average the view uses against the bilinear sampling it replaced.
    const cv::Mat region = image(cv::Rect(0, 0, 6000, 3750));
    for (const auto& [name, filter] : {std::pair{"area average", cv::INTER_AREA},
                                       std::pair{"bilinear (before)", cv::INTER_LINEAR}}) {
        cv::Mat reduced;
        const double ms = morvanta::bench::median_ms(
            [&] { cv::resize(region, reduced, cv::Size(1600, 1000), 0, 0, filter); });
        std::printf("view reduction of 6000 x 3750 to 1600 x 1000, %s: %.1f ms (median of 5)\n",
                    name, ms);
    }
    fs::remove_all(root);
    return 0;
}
