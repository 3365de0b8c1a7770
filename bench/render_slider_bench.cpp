// Times a slider change: from Renderer::fireRenderState to the viewport-rendered announcement,
// for a 1600 x 1000 viewport of a 6000 x 4000 image with every effect on. The median of 5 after
// a warm-up, with the load average beside it (the machine is shared), at the default grain size
// and at a larger one, then the cost of the view's reduction alone. Every effect is the render
// benchmark's set; without film profile packages the profile kernels copy.
#include "app/processing_guard.h"
#include "bench/bench_timing.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "platform/core_assets_manager.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include <stdlib.h>

namespace {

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

} // namespace

int main() {
    ProcessingGuard::instance().setReadinessCheck([] { return true; });
    const auto announcements = std::make_shared<Announcements>();
    installRendererHandler(announcements);

    cv::Mat image(4000, 6000, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    const std::string path =
        (std::filesystem::temp_directory_path() / "morvanta-slider-bench.png").string();
    cv::imwrite(path, image);

    morvanta::State state;
    morvanta::make_default_state(state, morvanta::platform::CoreAssetsManager::instance());
    morvanta::processor::enableEveryEffect(state);

    const auto renderer = std::make_shared<Renderer>(makeLoader(path, nullptr, true), path, 1);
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

    // At the default grain size, then midway up the "Size" slider (grain 1.75 times larger).
    for (const float size : {state.grain_options.scale.value, 24.5f}) {
        state.grain_options.scale.value = size;
        const double ms = morvanta::bench::median_ms([&] {
            const int seen = announcements->rendered();
            state.grain_options.amount.value += 1.0f;
            renderer->fireRenderState(state);
            announcements->waitBeyond(seen);
        });
        double load[1] = {0.0};
        getloadavg(load, 1);
        std::printf("slider change, 1600 x 1000 viewport of 6000 x 4000, every effect on, grain "
                    "size %.1f: %.1f ms (median of 5), load average %.1f\n",
                    size, ms, load[0]);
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
    std::filesystem::remove(path);
    return 0;
}
