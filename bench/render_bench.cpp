// Times the film engine on a generated 6000 x 4000 photograph-like image, naming the device's CPU
// variant: the default look and a
// look with every effect on, full frame, and the latter as a 1600 x 1000 viewport render. Prints
// the median of 5 runs after a warm-up, each chain kernel's own time and the number of
// full-resolution passes. The film and print profiles are packages generated into a scratch
// container (identity LUTs: the cost does not depend on their content).
//   bench_render viewport               only the viewport rows (the full-frame rows take minutes);
//                                       each run with the view's kept stage outputs dropped
//   bench_render full [image] [runs] [data root] [out.jpg] [film]
//                                       only the full 24 MP chain with every effect on (the film
//                                       look alone with "film"), on the generated image or a
//                                       16-bit RGB TIFF read as the editor reads it, each run's
//                                       time; over that data root when given (kept, as a user's
//                                       is), and the last render written as the editor exports
//                                       it when a JPEG is named
//   bench_render stages [image]         one full-chain render with each dispatch waited for: the
//                                       time of each kernel (and the host work after it) by name
//   bench_render viewport-stages        the same for a 1600 x 1000 view of the generated image
//   bench_render write-tiff <path> [width height]
//                                       writes the generated image as a 16-bit RGB TIFF
//   bench_render write-jpeg <path> [width height]
//                                       the same as an 8-bit JPEG at quality 95, a camera's kind
#include "app/processing_guard.h"
#include "bench/bench_catalogue.h"
#include "bench/bench_device.h"
#include "bench/bench_packages.h"
#include "bench/bench_timing.h"
#include "core/states/state.h"
#include "film/resources/film_resources.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"
#include "pipeline/film_base.h"
#include "pipeline/film_post.h"
#include "pipeline/image_conversions.h"
#include "pipeline/image_loader.h"
#include "pipeline/image_saver.h"
#include "pipeline/kernel_warm_up.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/render_graph.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using morvanta::bench::median_ms;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;

// Sky-like gradients, skin-like and saturated patches and fine detail, in 0..1 RGBA.
cv::Mat photograph(int width, int height) {
    cv::Mat image(height, width, CV_32FC4);
    for (int y = 0; y < height; ++y) {
        auto* row = image.ptr<cv::Vec4f>(y);
        const float v = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            cv::Vec4f pixel(0.35f + 0.4f * (1 - v), 0.5f + 0.3f * (1 - v), 0.8f - 0.2f * v, 1.0f);
            const int cell = (x / 500 + y / 500) % 4;
            if (v > 0.5f && cell == 0) {
                pixel = {0.82f, 0.6f, 0.5f, 1.0f}; // skin
            } else if (v > 0.5f && cell == 1) {
                pixel = {0.95f, 0.05f, 0.1f, 1.0f}; // saturated red
            } else if (v > 0.5f && cell == 2) {
                pixel = {0.05f, 0.7f, 0.2f, 1.0f}; // saturated green
            }
            const float detail = 0.05f * std::sin(u * 3000.0f) * std::cos(v * 2000.0f);
            row[x] = cv::Vec4f(pixel[0] + detail, pixel[1] + detail, pixel[2] + detail, 1.0f);
        }
    }
    return image;
}

namespace fs = std::filesystem;

// A film or print package of three identity 64-cubes, as large as shipped profiles are.
morvanta::State defaultLook() {
    morvanta::State state;
    morvanta::make_default_state(state, *morvanta::bench::catalogue());
    morvanta::bench::use_packages(state);
    return state;
}

morvanta::State everyEffect() {
    morvanta::State state = defaultLook();
    morvanta::processor::enableEveryEffect(state);
    return state;
}

// Each enabled kernel of the chains run alone over textures of the image's size.
int kernelTable(const void* queue, morvanta::State state, const cv::Mat& image,
                const std::shared_ptr<morvanta::ViewPortHolder>& viewport) {
    auto& catalogue = *morvanta::bench::catalogue();
    state.film.profile.set_cache_dir_path(catalogue.film_luts_cache_dir());
    state.film.profile.set_storage_dir_path(catalogue.container_dir());
    morvanta::TextureDesc desc;
    desc.width = static_cast<std::size_t>(image.cols);
    desc.height = static_cast<std::size_t>(image.rows);
    const auto source = desc.make(queue, image.ptr<float>());
    const auto destination = desc.make(queue, nullptr);
    morvanta::processor::Base base(queue, state, source, destination, true, "");
    base.set_viewport_holder(viewport);
    base.update(state);
    morvanta::processor::Post post(queue, state, source, source, destination, true, "");
    post.update(state);
    int passes = 0;
    for (const auto* chain : {static_cast<const morvanta::processor::FilmChain*>(&base),
                              static_cast<const morvanta::processor::FilmChain*>(&post)}) {
        for (const auto& item : chain->items()) {
            if (!item.enabled) {
                continue;
            }
            ++passes;
            item.kernel->set_wait_completed(true);
            const double ms = median_ms([&] { item.kernel->process(source, destination); });
            std::printf("  %-28s %9.1f ms\n", item.name.c_str(), ms);
        }
    }
    return passes;
}

// A 16-bit RGB TIFF as 0..1 RGBA, the engine's input, read by the editor's loader, with the time
// of the file's read and decode and of the conversion; empty when it cannot be read.
cv::Mat readTiff(const std::string& path) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const cv::Mat file = readFileBytes(path, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH, &error);
    if (file.empty() || file.type() != CV_16UC3) {
        return {};
    }
    const auto decoded = std::chrono::steady_clock::now();
    cv::Mat rgba = toFloatRgba(file);
    const auto converted = std::chrono::steady_clock::now();
    std::printf("decode ms: %.1f\nto float RGBA ms: %.1f\n",
                std::chrono::duration<double, std::milli>(decoded - start).count(),
                std::chrono::duration<double, std::milli>(converted - decoded).count());
    return rgba;
}

bool writePhoto(const std::string& path, int width, int height, bool jpeg) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    cv::Mat bgr;
    cv::cvtColor(photograph(width, height), bgr, cv::COLOR_RGBA2BGR);
    if (jpeg) {
        bgr.convertTo(bgr, CV_8UC3, 255.0);
        return cv::imwrite(path, bgr, {cv::IMWRITE_JPEG_QUALITY, 95});
    }
    bgr.convertTo(bgr, CV_16UC3, 65535.0);
    return cv::imwrite(path, bgr);
}

// The first render of the full chain with every effect on (or the film look alone), then `runs`
// more, as lines the comparison scripts read: "first render ms: <ms>", "full chain ms: <run>
// <run> ..." (sorted), then the median of the runs after the first.
int fullChain(ProcessingGuard& guard, const void* queue, const cv::Mat& image, int runs,
              const std::string& output, bool filmLook) {
    // The engine takes the frame as the editor hands it over: no copy.
    MorvantaProcessor engine(image, guard, *morvanta::bench::catalogue(), queue);
    morvanta::State state = filmLook ? defaultLook() : everyEffect();
    const auto start = std::chrono::steady_clock::now();
    engine.filmProcess(state, true);
    const double first =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto run = std::chrono::steady_clock::now();
        engine.filmProcess(state, true);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run)
                .count());
    }
    std::sort(times.begin(), times.end());
    if (engine.getOutputImage().empty()) {
        std::printf("full chain: no output\n");
        return 1;
    }
    if (!output.empty()) {
        const auto write = std::chrono::steady_clock::now();
        if (!save_image(engine.getOutputImage(), output, 95, 8)) {
            std::printf("full chain: %s not written\n", output.c_str());
            return 1;
        }
        std::printf("write ms: %.1f\n", std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - write)
                                            .count());
    }
    std::printf("first render ms: %.1f\nfull chain ms:", first);
    for (const double ms : times) {
        std::printf(" %.1f", ms);
    }
    std::printf("\n%s, %d x %d full frame: %.1f ms (median of %d after the first)\n",
                filmLook ? "the film look" : "every effect on", image.cols, image.rows,
                times[times.size() / 2], runs);
    return 0;
}

// One render after a warm-up, every dispatch waited for, so the time from one dispatch to the
// next is that kernel's plus the host's work before the next (allocations, arguments). The time
// before the first dispatch is the chain's construction; after the last, the read-back's copy.
int stages(ProcessingGuard& guard, const void* queue, const cv::Mat& image, bool view) {
    auto engine = std::make_unique<MorvantaProcessor>(image.clone(), guard,
                                                      *morvanta::bench::catalogue(), queue);
    morvanta::State state = everyEffect();
    const auto render = [&] {
        if (view) {
            // The view's graph keeps what an earlier run made: a fresh engine renders every stage.
            engine = std::make_unique<MorvantaProcessor>(image.clone(), guard,
                                                         *morvanta::bench::catalogue(), queue);
            engine->filmProcessViewported(state,
                                          {static_cast<float>(kWidth), static_cast<float>(kHeight)},
                                          {0.0f, 0.0f, 1.0f, 1.0f}, {1600.0f, 1000.0f}, true);
        } else {
            engine->filmProcess(state, true);
        }
    };
    render();
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    const auto start = Clock::now();
    {
        const morvanta::impl::QueueDispatchWatch watch(
            queue, [&](const std::string& kernel) { marks.emplace_back(kernel, Clock::now()); });
        render();
    }
    const auto end = Clock::now();
    if (engine->getOutputImage().empty() || marks.empty()) {
        std::printf("stages: no output\n");
        return 1;
    }
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    struct Row {
        double ms = 0;
        int dispatches = 0;
        std::size_t order = 0;
    };
    std::map<std::string, Row> rows;
    rows["(before the first dispatch)"] = {ms(start, marks.front().second), 0, 0};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Row& row = rows[marks[i].first];
        if (row.dispatches++ == 0) {
            row.order = i + 1;
        }
        row.ms += ms(marks[i].second, i + 1 < marks.size() ? marks[i + 1].second : end);
    }
    std::vector<std::pair<std::string, Row>> ordered(rows.begin(), rows.end());
    std::ranges::sort(ordered, {}, [](const auto& entry) { return entry.second.order; });
    std::printf("every effect on, %d x %d %s, each dispatch waited for: %.1f ms\n", image.cols,
                image.rows, view ? "view of 6000 x 4000" : "full frame", ms(start, end));
    for (const auto& [name, row] : ordered) {
        std::printf("| %-34s | %9.1f | %4d |\n", name.c_str(), row.ms, row.dispatches);
    }
    std::printf("dispatches in order:");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double took = ms(marks[i].second, i + 1 < marks.size() ? marks[i + 1].second : end);
        std::printf(" %s (%.1f)", marks[i].first.c_str(), took);
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool viewportOnly = mode == "viewport";
    if (mode == "write-tiff" || mode == "write-jpeg") {
        const bool jpeg = mode == "write-jpeg";
        const int width = argc > 4 ? std::atoi(argv[3]) : kWidth;
        const int height = argc > 4 ? std::atoi(argv[4]) : kHeight;
        if (argc < 3 || !writePhoto(argv[2], width, height, jpeg)) {
            std::fprintf(stderr,
                         "usage: bench_render %s <path> [width height] (a writable %s path, "
                         "a positive size)\n",
                         mode.c_str(), jpeg ? ".jpg" : ".tif");
            return 2;
        }
        return 0;
    }
    // Each row shows as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A scratch data root, so the packages and the program cache stay out of the user's; the
    // full chain's is kept when named.
    const bool keptRoot = mode == "full" && argc > 4;
    const fs::path root =
        keptRoot ? fs::path(argv[4])
                 : fs::temp_directory_path() /
                       ("morvanta-render-bench-" + std::to_string(std::random_device{}()));
    const auto removeScratch = [&] {
        if (!keptRoot) {
            fs::remove_all(root);
        }
    };
    fs::create_directories(root);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    morvanta::load_film_resources();
    if (!keptRoot ||
        !fs::exists(morvanta::bench::package_container() / morvanta::bench::kFilmPackage)) {
        morvanta::bench::write_packages();
    }

    const void* queue = morvanta::gpu_device_cache::instance().get_default_command_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    const std::string device =
        morvanta::device_display_name(morvanta::gpu_device_cache::instance().get_default_device());
    std::printf("device: %s\nCPU variant: %s\n", device.c_str(),
                morvanta::bench::cpu_variant(device).c_str());
    // The catalogue lists no films here; the packages are named in the states directly.
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });
    if (mode == "viewport-stages") {
        cv::Mat view;
        cv::resize(photograph(kWidth, kHeight), view, cv::Size(1600, 1000));
        const int status = stages(guard, queue, view, true);
        removeScratch();
        return status;
    }
    if (mode == "full" || mode == "stages") {
        const auto start = std::chrono::steady_clock::now();
        const cv::Mat image = argc > 2 && std::string(argv[2]) != "-" ? readTiff(argv[2])
                                                                      : photograph(kWidth, kHeight);
        if (image.empty()) {
            std::fprintf(stderr, "%s is not a 16-bit RGB TIFF\n", argv[2]);
            return 2;
        }
        std::printf("read ms: %.1f\n", std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : kRuns;
        const std::string output = mode == "full" && argc > 5 ? argv[5] : "";
        const bool filmLook = mode == "full" && argc > 6 && std::string(argv[6]) == "film";
        const int status = mode == "stages"
                               ? stages(guard, queue, image, false)
                               : fullChain(guard, queue, image, runs, output, filmLook);
        removeScratch();
        return status;
    }
    const cv::Mat image = photograph(kWidth, kHeight);
    cv::Mat viewport;
    cv::resize(image, viewport, cv::Size(1600, 1000));

    struct Case {
        const char* name;
        morvanta::State state;
    };
    const Case cases[] = {{"default look", defaultLook()}, {"every effect on", everyEffect()}};
    for (const Case& c : cases) {
        if (viewportOnly) {
            break;
        }
        MorvantaProcessor engine(image.clone(), guard, *morvanta::bench::catalogue(), queue);
        morvanta::State state = c.state;
        const double ms = median_ms([&] { engine.filmProcess(state, true); });
        std::printf("%s, %d x %d full frame: %.1f ms (median of %d)%s\n", c.name, kWidth, kHeight,
                    ms, kRuns, engine.getOutputImage().empty() ? " — no output" : "");
        const int passes = kernelTable(queue, c.state, image, nullptr);
        std::printf("  full-resolution passes: %d kernels + upload x2, barrier, read-back\n",
                    passes);
    }
    {
        MorvantaProcessor engine(viewport.clone(), guard, *morvanta::bench::catalogue(), queue);
        morvanta::State state = everyEffect();
        const morvanta::ViewPortHolder::Pair frame{static_cast<float>(kWidth),
                                                   static_cast<float>(kHeight)};
        const morvanta::ViewPortHolder::Pair screen{1600.0f, 1000.0f};
        // Each run renders every stage, as the first view of a look does: a kept output would
        // time a lookup.
        const double ms = median_ms([&] {
            if (engine.renderGraph()) {
                engine.renderGraph()->drop_kept();
            }
            engine.filmProcessViewported(state, {frame.x, frame.y}, {0.0f, 0.0f, 1.0f, 1.0f},
                                         {screen.x, screen.y}, true);
        });
        std::printf("every effect on, 1600 x 1000 viewport: %.1f ms (median of %d)%s\n", ms, kRuns,
                    engine.getOutputImage().empty() ? " — no output" : "");
        const auto holder = std::make_shared<morvanta::ViewPortHolder>(
            morvanta::ViewPortHolder::Pair{0, 0}, morvanta::ViewPortHolder::Pair{1, 1}, screen,
            frame);
        const int passes = kernelTable(queue, everyEffect(), viewport, holder);
        std::printf("  1600 x 1000 passes: %d kernels + barrier, read-back\n", passes);
    }
    removeScratch();
    return 0;
}
